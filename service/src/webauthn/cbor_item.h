#pragma once

#include <cbor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tavu::service::webauthn {

struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using CborItem = std::unique_ptr<cbor_item_t, CborRelease>;

// One CBOR item from the front of `data`; `used` tells how many bytes it took. Indefinite
// lengths, and counts larger than the input could hold, are refused.
struct Decoded {
  CborItem item;
  std::size_t used = 0;
};
std::optional<Decoded> decode_cbor(std::span<const std::uint8_t> data);

// Map lookups by text or integer key; nothing when absent or when the map is not definite.
const cbor_item_t* map_value(const cbor_item_t* map, std::string_view text_key);
const cbor_item_t* map_value(const cbor_item_t* map, std::int64_t int_key);

// Definite-length values only; nothing for any other type.
std::optional<std::string_view> text_of(const cbor_item_t* item);
std::optional<std::span<const std::uint8_t>> bytes_of(const cbor_item_t* item);
std::optional<std::int64_t> integer_of(const cbor_item_t* item);

}  // namespace tavu::service::webauthn
