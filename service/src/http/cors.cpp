/*
 * Keeps a set of allowed origins under a mutex, because allow_own_origin can run after
 * construction while requests are checked. `decorate` echoes the exact request origin rather than
 * "*", since browsers refuse a wildcard when credentials are allowed. `preflight` answers 204 with
 * the allowed methods and headers, or 403 when the origin is unknown.
 */
#include "http/cors.h"

namespace tavu::service {
namespace {

// Sent in every successful preflight answer.
constexpr const char* kMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// Request headers a browser may send cross-origin.
constexpr const char* kHeaders =
    "Authorization, X-Platform, X-Step-Up-Token, X-Admin-CSRF, Upload-Offset, Content-Type, Range";
// Response headers that client scripts may read.
constexpr const char* kExposed =
    "Retry-After, Upload-Offset, Content-Range, Content-Length, Accept-Ranges";

}  // namespace

Cors::Cors()
    // The desktop app's asset origin and the UI's development server.
    : origins_{"tavu://app", "http://localhost:5173", "http://127.0.0.1:5173"} {}

void Cors::allow_own_origin(const std::string& host, unsigned short port) {
  std::lock_guard lock(mutex_);
  const auto suffix = ":" + std::to_string(port);
  origins_.insert("http://" + host + suffix);
  if (host == "127.0.0.1") origins_.insert("http://localhost" + suffix);
}

bool Cors::allowed(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  return origins_.contains(origin);
}

void Cors::decorate(const Request& request, Response& response) const {
  const auto origin = request.header("origin");
  // A missing or unknown origin gets no CORS headers at all, so the browser withholds the answer
  // from the page.
  if (origin.empty() || !allowed(origin)) return;
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  response.headers.emplace_back("Access-Control-Expose-Headers", kExposed);
  // The answer depends on the request's Origin, so caches must not reuse it for a different
  // origin.
  response.headers.emplace_back("Vary", "Origin");
}

Response Cors::preflight(const Request& request) const {
  Response response;
  // A preflight answer carries no body, so the default JSON content type is cleared.
  response.content_type.clear();
  const auto origin = request.header("origin");
  if (origin.empty() || !allowed(origin)) {
    response.status = 403;
    return response;
  }
  response.status = 204;
  decorate(request, response);
  response.headers.emplace_back("Access-Control-Allow-Methods", kMethods);
  response.headers.emplace_back("Access-Control-Allow-Headers", kHeaders);
  // Browsers may cache this preflight for 600 seconds.
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  return response;
}

}  // namespace tavu::service
