// The content service's routes on the accounts service's HTTP server.
#pragma once

namespace kx::server {

class ContentService;
class HttpServer;

// The service must outlive the server.
void InstallContentRoutes(HttpServer& server, ContentService& content);

}  // namespace kx::server
