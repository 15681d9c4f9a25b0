# Fuzz targets of the stream decoders: one per codec, each over a run of
# packets into outputs of several sample types.
node_fuzz(opus_decoder opus_decoder_fuzz.cpp LIBS node_codecs)
node_fuzz(g726_decoder g726_decoder_fuzz.cpp LIBS node_codecs)
node_fuzz(cpcm_decoder cpcm_decoder_fuzz.cpp LIBS node_codecs)
node_fuzz(mpeg_decoder mpeg_decoder_fuzz.cpp LIBS node_codecs)
