#pragma once
// The module initialisers and terminators of the library start-up, each
// defined by the unit that owns the module's tables.

namespace media::impl {

void init_module_media_format();
void term_module_media_format();
void init_module_audio_format();
void term_module_audio_format();
void init_module_audio_format_mpeg1();
void term_module_audio_format_mpeg1();
void init_module_color_space();
void term_module_color_space();
void init_module_video_codec_type();
void term_module_video_codec_type();
void init_module_raster_image_layout();
void term_module_raster_image_layout();
void init_module_video_format();
void term_module_video_format();
void init_module_audio_buffer();
void term_module_audio_buffer();
void init_module_video_buffer();
void term_module_video_buffer();

// The element-model steps: they run what was installed for them.
void init_module_gain_type();
void term_module_gain_type();
void init_module_media_metadata();
void term_module_media_metadata();
void init_module_media_elem();
void term_module_media_elem();
void init_module_media_elem_block();
void term_module_media_elem_block();
void init_module_media_file_factory();
void term_module_media_file_factory();
void init_module_buffer_preloader();
void term_module_buffer_preloader();

}  // namespace media::impl
