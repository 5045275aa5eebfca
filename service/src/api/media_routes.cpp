/*
 * Serves media uploads and downloads under /v1/media. A file arrives either in one multipart POST
 * or through a resumable upload. In a resumable upload, create returns an id and a chunk size,
 * PATCH appends at an Upload-Offset, GET reports the bytes received, complete turns the upload
 * into a media record, and DELETE cancels it. A download is allowed either with a signed, expiring
 * ticket from the ticket route or for a signed-in caller. It is answered as a file slice that
 * honours byte ranges. All handlers share one MediaContext holding the services, the library and
 * the ticket signer.
 */
#include "api/media_routes.h"

#include <charconv>
#include <variant>

#include "api/replies.h"
#include "http/multipart.h"
#include "media/byte_range.h"
#include "media/media_types.h"

namespace tavu::service {
namespace {

using nlohmann::json;

// Upload starts and ticket requests are counted under separate per-user keys, 'media-upload|' and
// 'media-ticket|', so spending one budget does not spend the other.
constexpr RateLimit kUploadLimit{120, 60};
constexpr RateLimit kTicketLimit{600, 60};
constexpr std::size_t kMaxName = 255 * 4;
constexpr std::size_t kMaxMime = 100;
// This is the only accepted value of the 'enc' field. An upload carrying it is stored as encrypted
// with a generic type.
constexpr const char* kEncryptedMarker = "tmv1";

// Holds references only, so the referenced objects must outlive every route that captures this
// context.
struct MediaContext {
  Services& services;
  MediaLibrary& library;
  MediaTickets& tickets;
};

// Checks the 8-4-4-4-12 hex layout in either case. An id failing this check is reported as not
// found without any library lookup.
bool is_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Ids are lowercased before they reach the library, so upper-case and lower-case spellings name
// the same upload or media.
std::string lower_id(std::string id) {
  for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

Failure no_media() { return {404, "not_found", "There is no such media."}; }

Response uploaded_reply(const MediaRecord& media, int status) {
  return json_reply({{"media", {{"id", media.id}, {"url", "/v1/media/" + media.id}}},
                     {"kind", media.encrypted ? "file" : media_kind(media.mime)},
                     {"size", media.size}},
                    status);
}

Result<Caller> uploader(MediaContext& context, const Request& request) {
  auto caller = require_caller(context.services, request);
  if (!caller) return caller.failure();
  if (auto limit = within_limit(context.services, "media-upload|" + caller->user_id, kUploadLimit);
      !limit) {
    return limit.failure();
  }
  return caller;
}

Result<std::string> upload_marker(const std::optional<std::string>& marker) {
  // A missing marker gives an empty string, which means plaintext, and 'tmv1' is returned as it
  // is. Any other value is refused, including an empty one.
  if (!marker || *marker == kEncryptedMarker) return marker.value_or("");
  return bad_request("Only the 'tmv1' encryption marker is known.", "invalid_field");
}

Response simple_upload(MediaContext& context, const Request& request) {
  auto caller = uploader(context, request);
  if (!caller) return failure_reply(caller.failure());
  const auto parts = parse_form_data(request.header("content-type"), request.body);
  if (!parts) return failure_reply(bad_request("The form data is malformed.", "invalid_form"));
  const FormPart* file = nullptr;
  std::optional<std::string> marker;
  for (const auto& part : *parts) {
    // The first 'file' part wins and later ones are ignored, while the last 'enc' part overrides
    // any earlier ones.
    if (part.name == "file" && !file) file = &part;
    if (part.name == "enc") marker = std::string(part.data);
  }
  if (!file) return failure_reply(bad_request("The form has no 'file'.", "missing_field"));
  auto encrypted = upload_marker(marker);
  if (!encrypted) return failure_reply(encrypted.failure());
  if (file->data.empty()) return failure_reply(bad_request("The file is empty.", "empty_file"));
  const auto name = file->filename.value_or("file").substr(0, kMaxName);
  // The client's content type is kept only for unencrypted uploads. It is stripped of parameters
  // by bare_type and cut to kMaxMime. Encrypted or untyped files become application/octet-stream.
  const auto mime = encrypted->empty() && !file->content_type.empty()
                        ? bare_type(file->content_type).substr(0, kMaxMime)
                        : std::string("application/octet-stream");
  auto stored = context.library.store(
      caller->user_id,
      {name, mime, static_cast<std::int64_t>(file->data.size()), !encrypted->empty()}, file->data);
  if (!stored) return failure_reply(stored.failure());
  return uploaded_reply(*stored, 201);
}

Response create_upload(MediaContext& context, const Request& request) {
  auto caller = uploader(context, request);
  if (!caller) return failure_reply(caller.failure());
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  auto name = required_text(*body, "name", kMaxName);
  if (!name) return failure_reply(name.failure());
  auto mime = optional_text(*body, "mime", kMaxMime);
  if (!mime) return failure_reply(mime.failure());
  auto marker = optional_text(*body, "enc", 16);
  if (!marker) return failure_reply(marker.failure());
  auto encrypted = upload_marker(*marker);
  if (!encrypted) return failure_reply(encrypted.failure());
  const auto size = body->find("size");
  // size must be a JSON integer of at least 1. Zero, negatives, floats, strings and a missing
  // field are all refused.
  if (size == body->end() || !size->is_number_integer() || size->get<std::int64_t>() < 1) {
    return failure_reply(
        bad_request("Field 'size' must be a whole number of bytes above 0.", "invalid_field"));
  }
  const auto type = encrypted->empty() ? bare_type(mime->value_or("application/octet-stream"))
                                       : std::string("application/octet-stream");
  auto upload = context.library.create_upload(
      caller->user_id, {*name, type, size->get<std::int64_t>(), !encrypted->empty()});
  if (!upload) return failure_reply(upload.failure());
  // The reply pairs the new upload id with MediaLibrary::kChunkBytes.
  return json_reply({{"id", upload->id}, {"chunk", MediaLibrary::kChunkBytes}}, 201);
}

Response append(MediaContext& context, const Request& request, const PathParams& params) {
  auto caller = require_caller(context.services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto header = request.header("upload-offset");
  std::int64_t offset = -1;
  // The header must hold a whole decimal number of at least 0. '5x' fails the end check, '+5'
  // fails from_chars, and '-3' parses but fails the check that offset is not negative.
  const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), offset);
  if (header.empty() || error != std::errc() || end != header.data() + header.size() ||
      offset < 0) {
    return failure_reply(
        bad_request("Upload-Offset must be a decimal byte offset.", "invalid_offset"));
  }
  if (request.body.empty()) return failure_reply(bad_request("The chunk is empty.", "empty_body"));
  const auto appended =
      context.library.append(caller->user_id, lower_id(params.at("id")), offset, request.body);
  // appended.failure is an optional, and when it is empty only the offset reached is returned.
  if (!appended.failure) return json_reply({{"offset", appended.offset}});
  auto response = failure_reply(*appended.failure);
  // On a 409 the body is rebuilt to carry the library's offset next to the error, so the client
  // can resume from it. Other failures keep the plain error body. Every failed append also reports
  // that offset in the Upload-Offset header.
  if (appended.failure->status == 409) {
    response.body =
        json{{"offset", appended.offset},
             {"error", {{"code", appended.failure->code}, {"message", appended.failure->message}}}}
            .dump();
  }
  response.headers.emplace_back("Upload-Offset", std::to_string(appended.offset));
  return response;
}

Response upload_status(MediaContext& context, const Request& request, const PathParams& params) {
  auto caller = require_caller(context.services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto offset = context.library.received(caller->user_id, lower_id(params.at("id")));
  if (!offset) return failure_reply(offset.failure());
  auto response = json_reply({{"offset", *offset}});
  response.headers.emplace_back("Upload-Offset", std::to_string(*offset));
  return response;
}

Response complete_upload(MediaContext& context, const Request& request, const PathParams& params) {
  auto caller = require_caller(context.services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto media = context.library.complete(caller->user_id, lower_id(params.at("id")));
  if (!media) return failure_reply(media.failure());
  return uploaded_reply(*media, 200);
}

Response cancel_upload(MediaContext& context, const Request& request, const PathParams& params) {
  auto caller = require_caller(context.services, request);
  if (!caller) return failure_reply(caller.failure());
  if (auto cancelled = context.library.cancel(caller->user_id, lower_id(params.at("id")));
      !cancelled) {
    return failure_reply(cancelled.failure());
  }
  return json_reply({{"ok", true}});
}

std::optional<MediaRecord> find_media(MediaContext& context, const std::string& id) {
  // A malformed id returns nullopt before the library is asked, and callers answer it with the
  // same 404 as a missing media.
  if (!is_uuid(id)) return std::nullopt;
  return context.library.find(lower_id(id));
}

Response ticket(MediaContext& context, const Request& request, const PathParams& params) {
  auto caller = require_caller(context.services, request);
  if (!caller) return failure_reply(caller.failure());
  if (auto limit = within_limit(context.services, "media-ticket|" + caller->user_id, kTicketLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  const auto media = find_media(context, params.at("id"));
  if (!media) return failure_reply(no_media());
  // exp is an absolute time in seconds on the service clock, kLifetimeSeconds after now, and sig
  // is made from this media id together with exp.
  const auto expires = context.services.clock.now_seconds() + MediaTickets::kLifetimeSeconds;
  return json_reply({{"url", "/v1/media/" + media->id + "?exp=" + std::to_string(expires) +
                                 "&sig=" + context.tickets.sign(media->id, expires)},
                     {"exp", expires}});
}

// RFC 5987 form, so a stored name can never break out of the header.
std::string disposition(const MediaRecord& media, bool inline_shown) {
  std::string encoded;
  constexpr const char* kHex = "0123456789ABCDEF";
  // Letters, digits, '.', '-' and '_' pass through unchanged. Every other byte becomes %XX in
  // upper-case hex, including each byte of a multi-byte UTF-8 character. For example, a space
  // gives %20 and 'é' gives %C3%A9.
  for (const unsigned char c : media.name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return std::string(inline_shown ? "inline" : "attachment") + "; filename*=UTF-8''" + encoded;
}

bool allowed_to_read(MediaContext& context, const Request& request, const MediaRecord& media) {
  const auto expires = request.query.find("exp");
  const auto signature = request.query.find("sig");
  // A ticket is used only when both exp and sig are present. Its validity alone then decides, and
  // a session on the same request is not consulted.
  if (expires != request.query.end() && signature != request.query.end()) {
    return context.tickets.valid(media.id, expires->second, signature->second,
                                 context.services.clock.now_seconds());
  }
  return require_caller(context.services, request).ok();
}

Response download(MediaContext& context, const Request& request, const PathParams& params) {
  const auto media = find_media(context, params.at("id"));
  if (!media) return failure_reply(no_media());
  if (!allowed_to_read(context, request, *media)) {
    return failure_reply({401, "unauthorized", "The download address is not valid any more."});
  }
  // Encrypted files are never shown inline, and other files are shown inline only when
  // shown_inline allows. Everything else goes out as an octet-stream attachment.
  const bool inline_shown = !media->encrypted && shown_inline(media->mime);
  Response response;
  response.content_type = inline_shown ? bare_type(media->mime) : "application/octet-stream";
  response.headers = {{"Content-Disposition", disposition(*media, inline_shown)},
                      {"X-Content-Type-Options", "nosniff"},
                      // Whatever was uploaded, it never runs as a page of this origin.
                      {"Content-Security-Policy", "default-src 'none'; sandbox"},
                      {"Accept-Ranges", "bytes"},
                      {"Cache-Control", "private, max-age=600"}};
  const auto size = static_cast<std::uint64_t>(media->size);
  const auto range = parse_range(request.header("range"), size);
  if (std::holds_alternative<RangeNotSatisfiable>(range)) {
    auto refused = failure_reply({416, "range_not_satisfiable", "The range lies past the end."});
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  // The slice starts as the whole stored file, and a satisfiable range narrows it. The body is the
  // library path plus offset and length rather than bytes read here.
  FileSlice slice{context.library.path_of(*media), 0, size};
  if (const auto* part = std::get_if<ByteRange>(&range)) {
    response.status = 206;
    slice.offset = part->first;
    slice.length = part->length;
    // The end in Content-Range is inclusive, so first 100 with length 50 gives 'bytes
    // 100-149/size'.
    response.headers.emplace_back("Content-Range",
                                  "bytes " + std::to_string(part->first) + "-" +
                                      std::to_string(part->first + part->length - 1) + "/" +
                                      std::to_string(size));
  }
  response.file = std::move(slice);
  return response;
}

Response set_limits(MediaLibrary& library, const Request& request) {
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  // If available_bytes is present but is not an unsigned integer, such as null or -1, the override
  // is cleared with nullopt. If it is absent, the override is left as it was.
  if (body->contains("available_bytes")) {
    const auto& available = (*body)["available_bytes"];
    library.set_available_bytes(available.is_number_unsigned()
                                    ? std::optional(available.get<std::uint64_t>())
                                    : std::nullopt);
  }
  // Limits change only when a non-null user_id string is given. Each of the three fields is
  // overwritten only when it is present as an integer, and the others keep the values from
  // limits_for.
  if (auto user = optional_text(*body, "user_id"); user && user->has_value()) {
    auto limits = library.limits_for(**user);
    for (auto [name, field] : {std::pair{"file_bytes", &limits.file_bytes},
                               std::pair{"quota_bytes", &limits.quota_bytes},
                               std::pair{"open_uploads", &limits.open_uploads}}) {
      if (body->contains(name) && (*body)[name].is_number_integer()) {
        *field = (*body)[name].get<std::int64_t>();
      }
    }
    library.set_limits(**user, limits);
  }
  return json_reply({{"ok", true}});
}

}  // namespace

void add_media_routes(Router& router, Services& services, MediaLibrary& library,
                      MediaTickets& tickets) {
  // The context is held by a shared_ptr so that every route lambda keeps it alive after this
  // function returns.
  auto context = std::make_shared<MediaContext>(MediaContext{services, library, tickets});
  // These adapters turn plain function pointers into Handlers: plain drops the path params, while
  // with_params forwards them.
  const auto plain = [context](Response (*handler)(MediaContext&, const Request&)) -> Handler {
    return [context, handler](const Request& request, const PathParams&) {
      return handler(*context, request);
    };
  };
  const auto with_params =
      [context](Response (*handler)(MediaContext&, const Request&, const PathParams&)) -> Handler {
    return [context, handler](const Request& request, const PathParams& params) {
      return handler(*context, request, params);
    };
  };
  router.add("POST", "/v1/media", plain(simple_upload));
  router.add("POST", "/v1/media/uploads", plain(create_upload));
  router.add("PATCH", "/v1/media/uploads/{id}", with_params(append));
  router.add("GET", "/v1/media/uploads/{id}", with_params(upload_status));
  router.add("DELETE", "/v1/media/uploads/{id}", with_params(cancel_upload));
  router.add("POST", "/v1/media/uploads/{id}/complete", with_params(complete_upload));
  router.add("GET", "/v1/media/{id}/ticket", with_params(ticket));
  router.add("GET", "/v1/media/{id}", with_params(download));
  // HEAD reuses download, so it passes the same checks and builds the same headers and slice.
  router.add("HEAD", "/v1/media/{id}", with_params(download));
}

void add_media_test_routes(Router& router, MediaLibrary& library) {
  // No require_caller runs here, so the route acts on whatever user_id the body names.
  router.add("POST", "/__test/media-limits", [&library](const Request& request, const PathParams&) {
    return set_limits(library, request);
  });
}

}  // namespace tavu::service
