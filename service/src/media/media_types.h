#pragma once

#include <string>
#include <string_view>

namespace tavu::service {

// "image", "video", "audio" or "file" by the MIME type's top level.
std::string media_kind(std::string_view mime);
// Whether a type may be shown inline: a fixed list of image, video and audio types that no
// browser runs as a document. Anything else is sent as an attachment.
bool shown_inline(std::string_view mime);
// The type without parameters, lower-cased.
std::string bare_type(std::string_view mime);

}  // namespace tavu::service
