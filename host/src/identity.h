#pragma once

#include <string_view>

// The application's identity, fixed at build time.
namespace tavu::host::identity {

inline constexpr std::string_view kProductName = "Tavu";
inline constexpr std::string_view kVersion = "1.1.73";
inline constexpr std::string_view kIdentifier = "app.calandra.desktop";
inline constexpr std::string_view kPublisher = "calandra";
inline constexpr std::string_view kDescription = "Tavu desktop";

// The private origin the web view loads the UI application from: tavu://app.
inline constexpr std::string_view kAssetScheme = "tavu";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kAssetOrigin = "tavu://app";

}  // namespace tavu::host::identity
