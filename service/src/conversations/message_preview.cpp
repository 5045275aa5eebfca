#include "conversations/message_preview.h"

#include <map>
#include <string_view>

#include "conversations/text_limits.h"

namespace tavu::service {
namespace {

constexpr std::size_t kPreviewLength = 80;

const std::map<std::string_view, std::string_view>& kind_labels() {
  static const std::map<std::string_view, std::string_view> labels{
      {"image", "Fotoğraf"},
      {"photo", "Fotoğraf"},
      {"video", "Video"},
      {"video_note", "Video mesajı"},
      {"channel_post", "Kanal gönderisi"},
      {"audio", "Sesli mesaj"},
      {"voice", "Sesli mesaj"},
      {"voice_note", "Sesli mesaj"},
      {"file", "Belge"},
      {"document", "Belge"},
      {"contact", "Kişi"},
      {"poll", "Anket"},
      {"event", "Etkinlik"},
      {"call_link", "Arama bağlantısı"},
      {"view_once", "Bir kez görüntüle"},
      {"sticker", "Çıkartma"},
      {"gif", "GIF"},
      {"location", "Konum"},
      {"live_location", "Canlı konum"},
      {"call", "Arama"},
  };
  return labels;
}

std::string collapse_blanks(const std::string& text) {
  std::string out;
  bool blank = false;
  for (const char c : trimmed(text)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string message_preview(const std::string& kind, const std::string& body, bool deleted) {
  if (deleted) return "Bu mesaj silindi";
  if (const auto label = kind_labels().find(kind); label != kind_labels().end()) {
    return std::string(label->second);
  }
  const auto text = collapse_blanks(body);
  if (text.empty()) return "Mesaj";
  for (const std::string_view sealed : {"TSv1.", "TSv1G.", "SRv1."}) {
    if (text.starts_with(sealed)) return "Şifreli mesaj";
  }
  if (code_points(text) <= kPreviewLength) return text;
  return cut_code_points(text, kPreviewLength) + "…";
}

}  // namespace tavu::service
