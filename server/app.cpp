/*
 * Runs the kxdiskd command line: it dispatches the subcommands, or loads the settings and serves
 * until SIGINT or SIGTERM. Serving prepares the data folder, opens the stores, builds the shared
 * services, opens the listeners and then blocks in the main loop. Blocking work goes to a worker
 * pool that the disk protocol, the hasher and the bin's hourly emptying share. Shutdown follows a
 * fixed order, from the servers that create work down to the pool that finishes it.
 */
#include "server/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "server/accounts/admin.h"
#include "server/accounts/bin_routes.h"
#include "server/blob_cleanup.h"
#include "server/accounts/content_links.h"
#include "server/accounts/content_routes.h"
#include "server/accounts/content_service.h"
#include "server/accounts/demo.h"
#include "server/accounts/http_service.h"
#include "server/accounts/throttle.h"
#include "server/accounts/tokens.h"
#include "server/commands/hasher.h"
#include "server/commands/upload_digests.h"
#include "server/config.h"
#include "server/data_folder.h"
#include "server/log.h"
#include "server/log_limiter.h"
#include "server/net/disk_server.h"
#include "server/net/io_pool.h"
#include "server/store/blobstore.h"
#include "server/store/open_blobs.h"
#include "server/store/open_metadata.h"

namespace kx::server {
namespace {

// Blocking work of the disk protocol: store calls, blob opening, closing and syncing.
constexpr size_t kWorkerThreads = 8;

// One network thread per core, up to 8; the main loop keeps the listeners and the signals.
size_t SessionLoopCount() {
  // hardware_concurrency may return 0 when the count is unknown; two loops are used then.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 2 : std::min<size_t>(cores, 8);
}

constexpr char kServeUsage[] =
    "usage: kxdiskd --data DIR [--listen ADDR:PORT]... [--http ADDR:PORT|off] [--demo]\n"
    "               [--config FILE] [--ready-file FILE] [--log-level debug|info|warning|error]\n";
// The seven leading spaces align this under "usage: " in the full help. RunMain skips six of them
// when it prints the text alone, so the indent here and that offset must change together, as for
// the friend text.
constexpr char kUserAddUsage[] =
    "       kxdiskd useradd --data DIR --uin N --password-file F --nickname X --level L\n"
    "                       [--image N] [--gender 0|1|2]\n";
constexpr char kFriendUsage[] = "       kxdiskd friend --data DIR --uin A --with B [--group NAME]\n";
constexpr char kVersionUsage[] = "       kxdiskd --version\n";
constexpr char kServeOptions[] =
    "\n"
    "Serves the disk protocol and the accounts and content web service.\n"
    "  --data DIR           the data folder: metadata, file contents, kxdiskd.conf (required;\n"
    "                       made, private to this user, when missing)\n"
    "  --listen ADDR:PORT   where the disk protocol is served (default 127.0.0.1:9910; may be\n"
    "                       given more than once; clients discover the service on port 9910)\n"
    "  --http ADDR:PORT|off the accounts service, download links and online play\n"
    "                       (default 127.0.0.1:9980)\n"
    "  --demo               on a data folder without users: creates the demo users 10000 to\n"
    "                       10003 with random passwords (listed in DIR/demo-accounts.txt), their\n"
    "                       friends, a few folders and files and a shared folder; a folder that\n"
    "                       has users is left as it is\n"
    "  --config FILE        settings read instead of DIR/kxdiskd.conf (default: that file, if any)\n"
    "  --ready-file FILE    written once the service accepts connections (default: none)\n"
    "  --log-level LEVEL    debug, info, warning or error (default info)\n"
    "  useradd, friend      add a user, make two users friends (each answers --help)\n"
    "  --version            prints the version\n";

// Matches at any position, so a help flag wins over whatever else was given.
bool AsksHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Written whole under a temporary name, so that a reader never sees half of it.
bool WriteReadyFile(const std::string& path, const std::string& text) {
  // The temporary name is in the same folder, which lets rename replace the target in one step.
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// Returns 0 after an ordinary stop and 1 when something needed for serving cannot be set up. The
// locals refer to one another, so their order of declaration matters: they are destroyed in
// reverse.
int Serve(const Config& config) {
  SetLogLevel(config.logLevel);
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  if (!PrepareDataFolder(config.dataDir, &error)) {
    KXD_ERROR("%s", error.c_str());
    return 1;
  }
  std::unique_ptr<MetadataStore> store;
  std::unique_ptr<BlobStore> blobs;
  // Opening reports failure by throwing. Metadata comes first, because opening the blobs takes the
  // metadata store.
  try {
    store = OpenMetadata(config);
    blobs = OpenBlobs(config, *store);
  } catch (const std::exception& e) {
    KXD_ERROR("%s", e.what());
    return 1;
  }
  store->SetBinDays(config.trashDays);
  // Seeding happens before any listener opens, so no client sees a half-made demo.
  if (config.demo) {
    if (!SeedDemo(*store, *blobs, config, &error)) {
      KXD_ERROR("demo: %s", error.c_str());
      return 1;
    }
    KXD_INFO("demo accounts are in %s/demo-accounts.txt", config.dataDir.c_str());
  }

  // Sessions' sockets belong to these loops; an accept still pending on the main loop holds
  // one, so they outlive the main loop.
  IoPool sessionLoops(SessionLoopCount());
  asio::io_context io;
  // Stops come only through the loop, also one that arrives before it runs.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  asio::thread_pool workers(kWorkerThreads);
  SecretHasher hasher(workers.get_executor(), 2);
  TokenService tokens(*store, config.tokenTtl);
  UploadRegistry uploads;
  LogLimiter peerLog;
  // On shared metadata the throttles count there, for every node alike.
  ThrottleStore* sharedThrottle = dynamic_cast<ThrottleStore*>(store.get());
  PasswordThrottle passwordThrottle(sharedThrottle);
  ContentLinks links(*store, config);
  UploadDigests digests;
  // The one metadata store fills several of these fields. The clock gives whole seconds, and the
  // HTTP side is handed the same one.
  Services services{*store,
                    *store,
                    *blobs,
                    config,
                    tokens,
                    hasher,
                    uploads,
                    io,
                    []() { return static_cast<int64_t>(std::time(nullptr)); },
                    peerLog,
                    passwordThrottle,
                    *store,
                    *store,
                    *store,
                    links,
                    workers,
                    digests};
  DiskServer disk(io, sessionLoops, services);
  std::string ready;
  for (const HostPort& address : config.listen) {
    HostPort bound;
    if (!disk.Listen(address, &bound, &error)) {
      KXD_ERROR("%s", error.c_str());
      return 1;
    }
    KXD_INFO("disk protocol on %s:%u", bound.host.c_str(), bound.port);
    ready += "disk " + bound.host + ":" + std::to_string(bound.port) + "\n";
  }
  HttpLimits httpLimits;
  httpLimits.requestSeconds = config.httpRequestTimeout;
  httpLimits.perAddress = config.httpConnectionsPerAddress;
  // The web side is built even when --http is off; only Start is skipped.
  ContentService content(ContentServices{*store, *store, *store, *store, *store, *blobs, tokens, links, services.now});
  AccountsHttpService http(*store, tokens, services.now, httpLimits, config.hashIterations, sharedThrottle);
  // Routes have to be added before Start.
  InstallContentRoutes(http.Server(), content);
  // Looks the user up at each call, so a changed level counts at once. Unknown users and level 0
  // may not make links.
  auto mayLink = [&store, &config](uint32_t uin) {
    std::optional<UserRecord> user = store->GetUser(uin);
    return user && user->level != 0 && config.Limits(user->level).links;
  };
  InstallBinRoutes(http.Server(), BinRouteServices{*store, *blobs, tokens, services.now, links, config.hashIterations,
                                                   config.linkTtl, mayLink});
  if (config.http) {
    uint16_t port = 0;
    if (!http.Start(config.http->host, config.http->port, &port, &error)) {
      KXD_ERROR("%s", error.c_str());
      return 1;
    }
    KXD_INFO("accounts service on %s:%u", config.http->host.c_str(), port);
    // The port is the one really bound, which differs from the configured one when that is 0.
    links.SetBoundAddress(config.http->host, port);
    ready += "http " + config.http->host + ":" + std::to_string(port) + "\n";
  }
  // Written only after every listener is open, so whoever waits for the file can connect straight
  // away.
  if (!config.readyFile.empty() && !WriteReadyFile(config.readyFile, ready)) {
    KXD_ERROR("%s: cannot be written", config.readyFile.c_str());
    return 1;
  }

  // The bin empties itself of what is older than trash_days, at the start and then hourly.
  asio::steady_timer binTimer(io);
  // The function re-arms itself through the timer and captures locals of Serve by reference,
  // itself included, so it must live until the loop and the workers are done.
  std::function<void()> expireBin = [&]() {
    // Posted to the workers because store calls block and would hold up the main loop. The time is
    // taken now, not when the job gets its turn.
    asio::post(workers, [&store, &blobs, &config, now = services.now()]() {
      std::vector<std::string> gone;
      try {
        // The cast makes the product 64-bit; with 30 days the cutoff lies 2592000 seconds back.
        store->ExpireBin(now - static_cast<int64_t>(config.trashDays) * 86400, &gone);
      } catch (const std::exception& e) {
        // Caught here so that a failed run is only logged and the next one still happens; an
        // exception leaving a pool job would end the process.
        KXD_ERROR("emptying the recycle bin: %s", e.what());
      }
      // Also runs after a failure, for whatever ids the store had listed by then.
      RemoveBlobs(*blobs, gone);
    });
    // The hour counts from the posting of this run, not from its end.
    binTimer.expires_after(std::chrono::hours(1));
    binTimer.async_wait([&](const asio::error_code& ec) {
      // Cancelling the timer arrives here as an error, which ends the chain.
      if (!ec) expireBin();
    });
  };
  // With trash_days at 0 nothing is ever expired.
  if (config.trashDays > 0) expireBin();

  signals.async_wait([&](const asio::error_code& ec, int) {
    if (ec) return;
    KXD_INFO("stopping");
    binTimer.cancel();
    disk.Stop();
    // Makes run return without waiting for handlers still queued.
    io.stop();
  });
  // Blocks this thread until the signal handler stops the loop; everything below is the shutdown.
  io.run();
  // Waits for running handlers while the stores, tokens and links they use still exist.
  http.Stop();
  // The signal handler has normally called this already, so Stop must bear a second call.
  disk.Stop();
  // Each session's loop ends it; then the loops end.
  sessionLoops.Join();
  // The hasher runs on the workers' executor, so it stops before the pool is joined.
  hasher.Stop();
  // Work already taken ends (a finish acknowledged is on disk); its replies go nowhere.
  workers.join();
  return 0;
}

}  // namespace

// The exit code is 2 for bad arguments and otherwise that of the command run. Anything that is not
// a known subcommand, no arguments included, is read as options for serving.
int RunMain(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "--version") {
    std::printf("kxdiskd %s\n", KXDISKD_VERSION);
    return 0;
  }
  if (command == "useradd" || command == "friend") {
    // args is not empty here, since its first element has just matched a command.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (AsksHelp(rest)) {
      std::printf("usage:%s", (command == "useradd" ? kUserAddUsage : kFriendUsage) + 6);
      return 0;
    }
    return command == "useradd" ? RunUserAdd(rest) : RunFriend(rest);
  }
  // Comes before the settings are loaded, so help works without the required --data.
  if (AsksHelp(args)) {
    std::printf("%s%s%s%s%s", kServeUsage, kUserAddUsage, kFriendUsage, kVersionUsage, kServeOptions);
    return 0;
  }
  Config config;
  std::string error;
  if (!LoadServeConfig(args, &config, &error)) {
    std::fprintf(stderr, "kxdiskd: %s\n%s", error.c_str(), kServeUsage);
    return 2;
  }
  return Serve(config);
}

}  // namespace kx::server
