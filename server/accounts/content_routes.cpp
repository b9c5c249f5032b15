/*
 * Connects URL paths to the content service. Each handler passes on the headers the service needs,
 * with the rest of the path where there is one, and Send copies the reply into the response. File
 * contents go out through a read callback and are not loaded here.
 */
#include "server/accounts/content_routes.h"

#include "server/accounts/content_service.h"
#include "server/accounts/http_server.h"

namespace kx::server {
namespace {

void Send(ContentReply reply, HttpResponse& res) {
  res.status = reply.status;
  res.contentType = reply.contentType;
  res.headers = std::move(reply.headers);
  res.body = std::move(reply.body);
  // An empty file gets no stream and goes out with the reply's body.
  if (reply.file && reply.length > 0) {
    auto file = reply.file;
    const uint64_t from = reply.offset;
    // The callback shares ownership of the file, which keeps it open while the server still reads.
    // Stream offsets start at 0, so for a range from byte 1000 the first read is at 1000.
    res.stream = [file, from](uint64_t offset, char* data, size_t n) { return file->Read(data, n, from + offset); };
    res.streamLength = reply.length;
  }
}

// The rest of the path after the prefix.
std::string After(const HttpRequest& req, size_t prefix) { return req.path.substr(prefix); }

}  // namespace

void InstallContentRoutes(HttpServer& server, ContentService& content) {
  server.RoutePrefix("GET", "/d/", [&content](const HttpRequest& req, HttpResponse& res) {
    Send(content.Link(TokenKind::kLink, After(req, 3), req.Header("range"),
                      LinkAccess{req.Header("authorization"), std::string(), req.peer}),
         res);
  });
  // The password form of a protected link posts back to the link.
  server.RoutePrefix("POST", "/d/", [&content](const HttpRequest& req, HttpResponse& res) {
    Send(content.Link(TokenKind::kLink, After(req, 3), req.Header("range"),
                      LinkAccess{req.Header("authorization"), req.body, req.peer}),
         res);
  });
  server.RoutePrefix("GET", "/p/", [&content](const HttpRequest& req, HttpResponse& res) {
    // No password data is passed, as Link looks up rules for kLink tokens only.
    Send(content.Link(TokenKind::kPlay, After(req, 3), req.Header("range")), res);
  });
  server.Route("GET", "/api/mail", [&content](const HttpRequest& req, HttpResponse& res) {
    Send(content.ListMail(req.Header("authorization")), res);
  });
  server.RoutePrefix("DELETE", "/api/mail/", [&content](const HttpRequest& req, HttpResponse& res) {
    // 10 is the length of "/api/mail/"; the number must follow the prefix.
    Send(content.DeleteMail(req.Header("authorization"), After(req, 10)), res);
  });
  server.RoutePrefix("GET", "/api/portrait/", [&content](const HttpRequest& req, HttpResponse& res) {
    Send(content.PortraitOf(req.Header("authorization"), After(req, 14), req.Header("range")), res);
  });
}

}  // namespace kx::server
