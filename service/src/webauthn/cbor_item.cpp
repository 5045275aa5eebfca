#include "webauthn/cbor_item.h"

#include <limits>

namespace tavu::service::webauthn {

std::optional<Decoded> decode_cbor(std::span<const std::uint8_t> data) {
  cbor_load_result result{};
  CborItem item(cbor_load(data.data(), data.size(), &result));
  if (!item || result.error.code != CBOR_ERR_NONE) return std::nullopt;
  return Decoded{std::move(item), result.read};
}

std::optional<std::string_view> text_of(const cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(cbor_string_handle(item)),
                          cbor_string_length(item));
}

std::optional<std::span<const std::uint8_t>> bytes_of(const cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(cbor_bytestring_handle(item), cbor_bytestring_length(item));
}

std::optional<std::int64_t> integer_of(const cbor_item_t* item) {
  if (item == nullptr || !cbor_is_int(item)) return std::nullopt;
  const auto magnitude = cbor_get_int(item);
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  // A negative integer n is encoded as -1 - n.
  return cbor_isa_negint(item) ? -1 - value : value;
}

namespace {

template <class Matches>
const cbor_item_t* find_value(const cbor_item_t* map, Matches matches) {
  if (map == nullptr || !cbor_isa_map(map) || !cbor_map_is_definite(map)) return nullptr;
  const auto* pairs = cbor_map_handle(map);
  for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
    if (matches(pairs[i].key)) return pairs[i].value;
  }
  return nullptr;
}

}  // namespace

const cbor_item_t* map_value(const cbor_item_t* map, std::string_view text_key) {
  return find_value(map, [text_key](const cbor_item_t* key) { return text_of(key) == text_key; });
}

const cbor_item_t* map_value(const cbor_item_t* map, std::int64_t int_key) {
  return find_value(map, [int_key](const cbor_item_t* key) { return integer_of(key) == int_key; });
}

}  // namespace tavu::service::webauthn
