#include "webauthn/cbor_item.h"

#include <limits>

namespace tavu::service::webauthn {
namespace {

// The items still to come in the item being checked, and whether each count declared so far fits
// in the input.
struct Shape {
  std::size_t left = 0;  // bytes from the header being read to the end of the input
  std::size_t pending = 1;
  bool fits = true;
};

Shape& shape_of(void* context) { return *static_cast<Shape*>(context); }

void refuse(void* context) { shape_of(context).fits = false; }

cbor_callbacks shape_callbacks() {
  auto callbacks = cbor_empty_callbacks;
  // Every entry takes at least a byte.
  callbacks.array_start = [](void* context, std::size_t size) {
    auto& shape = shape_of(context);
    shape.fits = shape.fits && size <= shape.left;
    if (shape.fits) shape.pending += size;
  };
  callbacks.map_start = [](void* context, std::size_t size) {
    auto& shape = shape_of(context);
    shape.fits = shape.fits && size <= shape.left / 2;
    if (shape.fits) shape.pending += 2 * size;
  };
  callbacks.tag = [](void* context, std::uint64_t) { ++shape_of(context).pending; };
  // Authenticators write canonical CBOR, which has no indefinite lengths.
  callbacks.indef_array_start = refuse;
  callbacks.indef_map_start = refuse;
  callbacks.byte_string_start = refuse;
  callbacks.string_start = refuse;
  callbacks.indef_break = refuse;
  return callbacks;
}

// libcbor sets aside a definite array's or map's entries as soon as it reads the count, so a
// header claiming billions of entries asks for gigabytes. Walk the headers of the first item
// first: every count must fit in the bytes that are left.
bool declared_sizes_fit(std::span<const std::uint8_t> data) {
  static const auto callbacks = shape_callbacks();
  Shape shape;
  std::size_t offset = 0;
  while (shape.pending > 0 && shape.fits) {
    const auto rest = data.subspan(offset);
    shape.left = rest.size();
    const auto result = cbor_stream_decode(rest.data(), rest.size(), &callbacks, &shape);
    if (result.status != CBOR_DECODER_FINISHED) return false;
    offset += result.read;
    --shape.pending;
  }
  return shape.fits;
}

}  // namespace

std::optional<Decoded> decode_cbor(std::span<const std::uint8_t> data) {
  if (!declared_sizes_fit(data)) return std::nullopt;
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
