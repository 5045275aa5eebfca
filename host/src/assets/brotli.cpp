/*
 * Wraps the Brotli library for whole-buffer use. Compression runs in one call into a string sized
 * for the worst case. Decompression streams through a fixed 64 KiB chunk into a growing string.
 * Compression throws on failure, while decompression returns its errors as values.
 */
#include "assets/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace tavu::host {

std::string brotli_compress(std::string_view bytes, int quality) {
  // The encoder's bound leaves room for any input, so a single call is enough.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
    throw std::runtime_error("brotli compression failed");
  }
  // Shrinks the string to the size the encoder reported.
  out.resize(size);
  return out;
}

Result<std::string> brotli_decompress(std::string_view compressed) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return Error{"brotli decoder unavailable"};

  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const BrotliDecoderResult state = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appends whatever the decoder wrote before the state is examined, whatever the result.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (state) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes left over after a complete stream count as an error.
        if (available_in != 0) return Error{"trailing bytes after brotli stream"};
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The chunk is full, so the loop runs again with a fresh chunk and the remaining input.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was supplied at once, so needing more input means the stream ends early.
        return Error{"truncated brotli stream"};
      case BROTLI_DECODER_RESULT_ERROR:
        return Error{std::string("corrupt brotli stream: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    }
  }
}

}  // namespace tavu::host
