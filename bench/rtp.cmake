# The RTP senders beside a bare sendto of the same datagrams.
node_bench(rtp rtp_bench.cpp LIBS node_rtp)
# The per-channel renderer's media clock beside cyclictest at the same period.
node_bench(rtp_renderer rtp_renderer_bench.cpp LIBS node_rtp)
# The stretch receiver beside a bare recvfrom loop, the ratio-following
# sender beside the plain PCM sender.
node_bench(rtp_stream rtp_stream_bench.cpp LIBS node_rtp)
