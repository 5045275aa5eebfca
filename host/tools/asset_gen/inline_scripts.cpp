#include "asset_gen/inline_scripts.h"

#include <algorithm>
#include <cctype>

namespace tavu::host::asset_gen {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A small tokenizer: enough of HTML to tell tags, attributes, comments and script text apart.
class Scanner {
 public:
  explicit Scanner(std::string_view html) : html_(html), lowered_(lower(html)) {}

  std::vector<std::string> run() {
    while (pos_ < html_.size()) {
      const auto open = html_.find('<', pos_);
      if (open == std::string_view::npos) break;
      pos_ = open;
      if (html_.substr(pos_).starts_with("<!--")) {
        skip_past("-->");
      } else if (pos_ + 1 < html_.size() &&
                 std::isalpha(static_cast<unsigned char>(html_[pos_ + 1]))) {
        start_tag();
      } else {
        ++pos_;
      }
    }
    return findings_;
  }

 private:
  void skip_past(std::string_view marker) {
    const auto end = html_.find(marker, pos_);
    pos_ = end == std::string_view::npos ? html_.size() : end + marker.size();
  }

  std::string_view read_name() {
    const auto start = pos_;
    while (pos_ < html_.size() && !is_space(html_[pos_]) && html_[pos_] != '>' &&
           html_[pos_] != '/' && html_[pos_] != '=') {
      ++pos_;
    }
    return html_.substr(start, pos_ - start);
  }

  void skip_spaces() {
    while (pos_ < html_.size() && is_space(html_[pos_])) ++pos_;
  }

  void skip_value() {
    skip_spaces();
    if (pos_ >= html_.size()) return;
    const char quote = html_[pos_];
    if (quote == '"' || quote == '\'') {
      const auto end = html_.find(quote, pos_ + 1);
      pos_ = end == std::string_view::npos ? html_.size() : end + 1;
      return;
    }
    while (pos_ < html_.size() && !is_space(html_[pos_]) && html_[pos_] != '>') ++pos_;
  }

  void start_tag() {
    const auto tag_start = pos_;
    ++pos_;
    const std::string name = lower(read_name());
    bool has_src = false;
    for (;;) {
      skip_spaces();
      if (pos_ >= html_.size()) return;
      if (html_[pos_] == '>') break;
      if (html_[pos_] == '/') {
        ++pos_;
        continue;
      }
      const auto attribute_start = pos_;
      std::string attribute = lower(read_name());
      if (attribute.empty()) attribute = std::string(1, html_[pos_++]);
      if (attribute == "src") has_src = true;
      if (attribute.size() > 2 && attribute.starts_with("on")) {
        report(attribute_start, "event-handler attribute " + attribute);
      }
      skip_spaces();
      if (pos_ < html_.size() && html_[pos_] == '=') {
        ++pos_;
        skip_value();
      }
    }
    ++pos_;  // past '>'
    if (name == "script") script_body(tag_start, has_src);
  }

  void script_body(std::size_t tag_start, bool has_src) {
    const auto close = lowered_.find("</script", pos_);
    const auto end = close == std::string::npos ? html_.size() : close;
    const auto body = html_.substr(pos_, end - pos_);
    pos_ = end;
    const bool has_content =
        std::any_of(body.begin(), body.end(), [](char c) { return !is_space(c); });
    if (!has_src && has_content) report(tag_start, "inline <script> element");
  }

  void report(std::size_t at, const std::string& what) {
    const auto line =
        1 + std::count(html_.begin(), html_.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    findings_.push_back("line " + std::to_string(line) + ": " + what);
  }

  std::string_view html_;
  std::string lowered_;
  std::size_t pos_ = 0;
  std::vector<std::string> findings_;
};

}  // namespace

std::vector<std::string> find_inline_scripts(std::string_view html) { return Scanner(html).run(); }

}  // namespace tavu::host::asset_gen
