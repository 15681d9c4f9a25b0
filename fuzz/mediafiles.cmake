# Fuzz targets of the media files and the element model.
node_fuzz(rmt_text rmt_text_fuzz.cpp LIBS node_mediafiles)
