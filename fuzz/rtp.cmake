# Received RTP packets read by the PCM depacketizer and by hand.
node_fuzz(rtp_pcm_packet rtp_pcm_packet_fuzz.cpp LIBS node_rtp)
# Datagrams through the receive queue, the fragment and loss-filling
# renderers and the compressed depacketizer.
node_fuzz(rtp_receive rtp_receive_fuzz.cpp LIBS node_rtp)
