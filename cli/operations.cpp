/*
 * Answers disk operations by reporting on the console that the command is not available yet and
 * returning kExitFailed. The DiskAccess handed in is left unused, so the disk is never opened
 * here. Operations that are pure virtual are answered by a class local to this file, reached only
 * through its factory; Link, Share and Mail are answered by the base class, so an implementation
 * that does not override them still gives a defined answer.
 */
#include "cli/operations.h"

#include "cli/console.h"

namespace kx::cli {
namespace {

class UnavailableOperations final : public DiskOperations {
 public:
  int Put(const PutRequest&, DiskAccess&, Console& console) override { return Unavailable("put", console); }
  int Get(const GetRequest&, DiskAccess&, Console& console) override { return Unavailable("get", console); }
  int Resume(const std::vector<RemotePath>&, DiskAccess&, Console& console) override {
    return Unavailable("resume", console);
  }
  // Several commands share this request type, so the name in the message is taken from the
  // request.
  int Edit(const EditRequest& request, DiskAccess&, Console& console) override {
    return Unavailable(CommandName(request.command), console);
  }
  int Password(const PasswordRequest&, DiskAccess&, Console& console) override {
    return Unavailable("passwd", console);
  }

 private:
  static int Unavailable(const std::string& name, Console& console) {
    console.Error(name + ": not available yet in this version; nothing was changed");
    return kExitFailed;
  }
};

}  // namespace

int DiskOperations::Link(const std::vector<RemotePath>&, DiskAccess&, Console& console) {
  console.Error("link: not available yet in this version");
  return kExitFailed;
}

int DiskOperations::Share(const ShareChange&, DiskAccess&, Console& console) {
  console.Error("share: not available yet in this version; nothing was changed");
  return kExitFailed;
}

int DiskOperations::Mail(const MailOrder&, DiskAccess&, Console& console) {
  console.Error("mail: not available yet in this version; nothing was sent");
  return kExitFailed;
}

std::unique_ptr<DiskOperations> MakeUnavailableOperations() { return std::make_unique<UnavailableOperations>(); }

}  // namespace kx::cli
