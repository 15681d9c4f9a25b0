# The RTP senders beside a bare sendto of the same datagrams.
node_bench(rtp rtp_bench.cpp LIBS node_rtp)
