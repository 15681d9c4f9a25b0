# Fuzz targets of the media files and the element model.
node_fuzz(rmt_text rmt_text_fuzz.cpp LIBS node_mediafiles)
node_fuzz(wave_file wave_file_fuzz.cpp LIBS node_mediafiles)
node_fuzz(element_json element_json_fuzz.cpp LIBS node_mediafiles)
node_fuzz(mpeg_tags mpeg_tags_fuzz.cpp LIBS node_mediafiles)
node_fuzz(mpeg_stream mpeg_stream_fuzz.cpp LIBS node_mediafiles)
