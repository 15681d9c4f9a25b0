# Received RTP packets read by the PCM depacketizer and by hand.
node_fuzz(rtp_pcm_packet rtp_pcm_packet_fuzz.cpp LIBS node_rtp)
# Datagrams into the stretch receiver as its socket hands them over, for a
# PCM, a compressed-PCM, an Opus and a G.726 stream.
node_fuzz(rtp_receive rtp_receive_fuzz.cpp LIBS node_rtp node_test_support)
