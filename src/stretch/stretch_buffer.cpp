/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "stretch/stretch_buffer.h"

namespace Media {

ISyncStretchBuffer::~ISyncStretchBuffer() = default;

}  // namespace Media
