/*
 * Stores each blob as a row of objects in an S3 bucket, with the parts recorded in a shared
 * BlobPartStore and the newest, not yet stored bytes in a local spool file. A writer appends to
 * the spool and hands every full part to a thread pool; a reader takes recorded parts from the
 * bucket and the rest from the spool. The spool counts while its storedEnd equals the end of the
 * recorded parts; otherwise another node has moved on and the records win. The store's mutex
 * guards the map of spools and their taken flags, and is not held during transfers.
 */
#include "server/store/s3_blobstore.h"

#include <fcntl.h>
#include <libs3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "server/log.h"
#include "server/security/random.h"

// libs3 writes each request's Date with gmtime(), whose result is one buffer for the whole
// process, so requests on several threads garble each other's dates. The program's own gmtime
// comes before the C library's for the library too: each thread gets a buffer of its own.
extern "C" struct tm* gmtime(const time_t* t) noexcept {
  // The returned pointer stays valid until the same thread calls gmtime again, and each call
  // overwrites the earlier result.
  static thread_local struct tm result;
  return gmtime_r(t, &result);
}

namespace kx::server {
namespace {

// The pauses before the second, third and fourth try are 100, 200 and 300 ms, so a request that
// keeps failing spends 0.6 s waiting besides the requests themselves.
constexpr int kTries = 4;
// This many parts of different blobs can upload at once. The parts one writer queues share a
// strand and never overlap, and the last part of a blob is stored on the thread that calls Close
// or SyncBlob, outside this pool.
constexpr size_t kUploadThreads = 4;

// If S3_initialize fails, the exception leaves the flag unset, so the next client constructed
// tries again.
std::once_flag s3Initialised;

// State of one try of one request, handed to libs3 as the callback data. Each try starts from a
// fresh Call, so a retry sends or receives from the beginning again. The status starts as an
// error, so a request that never reaches OnComplete does not pass for a success.
struct Call {
  S3Status status = S3StatusInternalError;
  std::string detail;
  // put
  int fd = -1;
  // Position in the spool file, not in the blob's content.
  uint64_t at = 0;
  uint64_t left = 0;
  bool readFailed = false;
  // get
  char* out = nullptr;
  size_t room = 0;
  size_t got = 0;
};

// The store may ask to slow down (503); a short wait before each further try.
void PauseBefore(int attempt) {
  if (attempt > 0) usleep(static_cast<useconds_t>(100000) * static_cast<useconds_t>(attempt));
}

// Tells failures that another try may cure from those that will only repeat, such as a denied
// access, which end the retry loops at once.
bool MayPass(S3Status status) {
  return S3_status_is_retryable(status) || status == S3StatusErrorSlowDown || status == S3StatusErrorUnknown ||
         status == S3StatusHttpErrorUnknown;
}

S3Status OnProperties(const S3ResponseProperties*, void*) { return S3StatusOK; }

// Runs once a request has ended, well or not, and is where the retry loops get their status from.
// The message is copied because libs3 owns the string.
void OnComplete(S3Status status, const S3ErrorDetails* error, void* data) {
  Call* c = static_cast<Call*>(data);
  c->status = status;
  // The error's message and resource, never anything of the request's signature.
  if (error && error->message) c->detail = error->message;
}

// Feeds the request body from the file. Returning 0 ends the body and a negative value makes libs3
// abort the request.
int OnPutData(int bufferSize, char* buffer, void* data) {
  Call* c = static_cast<Call*>(data);
  if (c->left == 0) return 0;
  const size_t want = c->left < static_cast<uint64_t>(bufferSize) ? static_cast<size_t>(c->left) : bufferSize;
  ssize_t n;
  do {
    // pread leaves the descriptor's position alone, so an upload can read stored ranges while the
    // writer appends to the same file.
    n = pread(c->fd, buffer, want, static_cast<off_t>(c->at));
  } while (n < 0 && errno == EINTR);
  // Zero bytes here means the file is shorter than the length already announced for the object, so
  // it counts as a failed read just like an error does.
  if (n <= 0) {
    c->readFailed = true;
    return -1;
  }
  c->at += static_cast<uint64_t>(n);
  c->left -= static_cast<uint64_t>(n);
  return static_cast<int>(n);
}

S3Status OnGetData(int bufferSize, const char* buffer, void* data) {
  Call* c = static_cast<Call*>(data);
  const size_t n = static_cast<size_t>(bufferSize);
  // got never exceeds room, so the subtraction cannot wrap. An answer longer than the requested
  // range aborts the request instead of running past the caller's buffer.
  if (n > c->room - c->got) return S3StatusAbortedByCallback;
  std::memcpy(c->out + c->got, buffer, n);
  c->got += n;
  return S3StatusOK;
}

std::string Describe(const Call& c) {
  std::string text = S3_get_status_name(c.status);
  if (!c.detail.empty()) text += ": " + c.detail;
  return text;
}

}  // namespace

S3Client::S3Client(S3Settings settings) : s_(std::move(settings)) {
  std::call_once(s3Initialised, [this]() {
    const S3Status status = S3_initialize("kxdiskd", S3_INIT_ALL, s_.host.c_str());
    if (status != S3StatusOK) throw std::runtime_error(std::string("S3: ") + S3_get_status_name(status));
  });
}

// The context holds bare pointers into the strings of s_, so it is built afresh inside each call
// and must not outlive the client. Fields not listed here are null.
#define KX_S3_CONTEXT(ctx)                                                                             \
  S3BucketContext ctx{s_.host.c_str(), s_.bucket.c_str(), s_.https ? S3ProtocolHTTPS : S3ProtocolHTTP, \
                      s_.virtualHost ? S3UriStyleVirtualHost : S3UriStylePath, s_.accessKey.c_str(),   \
                      s_.secretKey.c_str()}

// Uploads n bytes of fd, starting at file position offset, as one object. *error is set when the
// result is false.
bool S3Client::PutFromFile(const std::string& key, int fd, uint64_t offset, uint64_t n, std::string* error) {
  KX_S3_CONTEXT(ctx);
  S3PutObjectHandler handler{{&OnProperties, &OnComplete}, &OnPutData};
  Call c;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    PauseBefore(attempt);
    c = Call();
    c.fd = fd;
    c.at = offset;
    c.left = n;
    S3_put_object(&ctx, key.c_str(), n, nullptr, nullptr, &handler, &c);
    // All three conditions matter: the status alone does not show that the whole range was read
    // from the file.
    if (c.status == S3StatusOK && !c.readFailed && c.left == 0) return true;
    // A file that could not be read will not read better on another try, so that failure is not
    // repeated.
    if (c.readFailed || !MayPass(c.status)) break;
  }
  *error = c.readFailed ? std::string("reading the spool failed") : Describe(c);
  return false;
}

// Returns the number of bytes received, which can be below n when the object ends earlier, or -1
// with *error set. After a failure the contents of out are undefined, since a broken try may have
// filled part of it.
long S3Client::GetRange(const std::string& key, uint64_t offset, size_t n, void* out, std::string* error) {
  KX_S3_CONTEXT(ctx);
  S3GetObjectHandler handler{{&OnProperties, &OnComplete}, &OnGetData};
  Call c;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    PauseBefore(attempt);
    c = Call();
    c.out = static_cast<char*>(out);
    c.room = n;
    S3_get_object(&ctx, key.c_str(), nullptr, offset, n, nullptr, &handler, &c);
    if (c.status == S3StatusOK) return static_cast<long>(c.got);
    if (!MayPass(c.status)) break;
  }
  *error = Describe(c);
  return -1;
}

bool S3Client::Delete(const std::string& key, std::string* error) {
  KX_S3_CONTEXT(ctx);
  S3ResponseHandler handler{&OnProperties, &OnComplete};
  Call c;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    PauseBefore(attempt);
    c = Call();
    S3_delete_object(&ctx, key.c_str(), nullptr, &handler, &c);
    // A missing object counts as deleted. This also covers a retry after a deletion that took
    // effect but whose reply was lost.
    if (c.status == S3StatusOK || c.status == S3StatusHttpErrorNotFound || c.status == S3StatusErrorNoSuchKey) {
      return true;
    }
    if (!MayPass(c.status)) break;
  }
  *error = Describe(c);
  return false;
}

// Makes one try without the retry loop. A bucket that this account already owns is a success, so
// the call can be repeated at every start.
bool S3Client::CreateBucket(std::string* error) {
  S3ResponseHandler handler{&OnProperties, &OnComplete};
  Call c;
  S3_create_bucket(s_.https ? S3ProtocolHTTPS : S3ProtocolHTTP, s_.accessKey.c_str(), s_.secretKey.c_str(),
                   s_.host.c_str(), s_.bucket.c_str(), S3CannedAclPrivate, nullptr, nullptr, &handler, &c);
  if (c.status == S3StatusOK || c.status == S3StatusErrorBucketAlreadyOwnedByYou) return true;
  *error = Describe(c);
  return false;
}

// The unstored tail of an upload on this node: bytes [base, end) in an unnamed file, of which
// those before storedEnd are in recorded parts.
struct S3BlobStore::Spool {
  // The file has no name, so its disk space is freed with the last descriptor. Queued uploads
  // share ownership of the spool, which keeps fd open until they are done.
  ~Spool() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  // Blob offset of the file's first byte: byte x of the content lies at file position x - base. It
  // is set when the spool is made and stays the same, while base <= storedEnd <= end holds
  // throughout.
  uint64_t base = 0;
  std::atomic<uint64_t> end{0};
  std::atomic<uint64_t> storedEnd{0};
  // True while a writer owns the spool. Others then neither append to it, sync it nor read from
  // it.
  bool taken = false;  // under the store's mutex
};

namespace {

// Returns a descriptor of a nameless file, or -1 with errno set.
int OpenSpoolFile(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These two errors mean that the filesystem or the kernel lacks O_TMPFILE. Any other error is
  // returned as it is, while these fall back to a named file that is unlinked at once.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string path = dir + "/spoolXXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

}  // namespace

// Writes into the spool; every full part is stored in the background, one at a time in order.
class S3Writer : public BlobIo {
 public:
  // queued_ starts at storedEnd and not at end, so a tail left by an earlier writer becomes the
  // beginning of the next part.
  S3Writer(S3BlobStore& store, std::string blobId, std::shared_ptr<S3BlobStore::Spool> spool, uint64_t size)
      : store_(store),
        blobId_(std::move(blobId)),
        spool_(std::move(spool)),
        size_(size),
        queued_(spool_->storedEnd),
        strand_(asio::make_strand(store.uploads_->get_executor())),
        state_(std::make_shared<State>()) {}
  ~S3Writer() override { Close(); }

  // Returns false once any background part has failed, so an upload error shows up at a later
  // Write or at Close, not at the Write that queued the part.
  bool Write(const void* data, size_t n) override {
    if (state_->failed) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = pwrite(spool_->fd, p, n, static_cast<off_t>(spool_->end - spool_->base));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
      // end grows after the bytes are in the file, so whoever reads it never counts bytes that are
      // not written yet.
      spool_->end += static_cast<uint64_t>(w);
    }
    const uint64_t part = store_.client_.settings().partSize;
    // With parts of 8 MiB and 20 MiB written from offset 0, the parts at 0 and 8 MiB are queued
    // and 4 MiB wait in the spool. A writer resumed with storedEnd at 8 MiB and end at 12 MiB
    // queues its first part when end reaches 16 MiB.
    while (spool_->end - queued_ >= part) {
      Queue(queued_, part);
      queued_ += part;
    }
    return true;
  }

  long Read(void*, size_t, uint64_t) override { return -1; }

  // Waits for the queued parts, stores the last piece of a complete blob and gives the spool back.
  // Later calls just repeat whether a background part failed, so the destructor can call it after
  // an explicit Close.
  bool Close() override {
    if (closed_) return !state_->failed;
    closed_ = true;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      // After this wait no task can change failed or storedEnd any more, so both can be read below
      // as final.
      state_->idle.wait(lock, [this]() { return state_->pending == 0; });
    }
    bool ok = !state_->failed;
    // A complete content loses nothing when this node goes: its last part is stored at once.
    if (ok && spool_->end == size_ && spool_->end > spool_->storedEnd) {
      ok = store_.StorePart(blobId_, spool_->fd, spool_->base, spool_->storedEnd - spool_->base,
                            spool_->end - spool_->storedEnd);
      if (ok) spool_->storedEnd = spool_->end.load();
    }
    std::lock_guard<std::mutex> lock(store_.mutex_);
    spool_->taken = false;
    // An incomplete upload keeps its spool in the map, where OpenForWrite, SyncBlob or the store's
    // destructor can pick up the tail. After a failure the spool is dropped and the blob continues
    // from its recorded parts.
    if (!ok || spool_->storedEnd == spool_->end) {
      auto it = store_.spools_.find(blobId_);
      // Remove may have erased the entry and another writer may have entered its own spool since,
      // so the entry is erased only when it is still this writer's.
      if (it != store_.spools_.end() && it->second == spool_) store_.spools_.erase(it);
    }
    return ok;
  }

 private:
  // Shared with the queued tasks: the last task still holds the mutex when it wakes Close, and the
  // writer may be destroyed right after that.
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
    std::atomic<bool> failed{false};
  };

  void Queue(uint64_t at, uint64_t n) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->pending;
    }
    // The strand runs the tasks in the order they were posted, so storedEnd moves forward without
    // gaps.
    asio::post(strand_, [&store = store_, blobId = blobId_, spool = spool_, state = state_, at, n]() {
      // After one failure the later parts are skipped, as they would lie beyond a gap. Each task
      // still counts pending down, or Close would wait forever.
      if (!state->failed) {
        if (store.StorePart(blobId, spool->fd, spool->base, at - spool->base, n)) {
          spool->storedEnd = at + n;
          // Stored bytes need no room in the spool any more.
          fallocate(spool->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at - spool->base),
                    static_cast<off_t>(n));
        } else {
          state->failed = true;
        }
      }
      std::lock_guard<std::mutex> lock(state->mutex);
      --state->pending;
      state->idle.notify_all();
    });
  }

  S3BlobStore& store_;
  std::string blobId_;
  std::shared_ptr<S3BlobStore::Spool> spool_;
  uint64_t size_;
  uint64_t queued_;  // parts up to here are stored or on their way
  asio::strand<asio::thread_pool::executor_type> strand_;
  std::shared_ptr<State> state_;
  bool closed_ = false;
};

namespace {

// Reads the recorded parts with ranged GETs, and this node's spool beyond them.
class S3Reader : public BlobIo {
 public:
  // Takes ownership of spoolFd, which is -1 when there is no usable tail. The parts are a
  // snapshot: parts recorded later are not seen by this reader.
  S3Reader(S3Client& client, std::vector<BlobPart> parts, int spoolFd, uint64_t spoolBase, uint64_t spoolEnd)
      : client_(client), parts_(std::move(parts)), spoolFd_(spoolFd), spoolBase_(spoolBase), spoolEnd_(spoolEnd) {
    end_ = ContiguousEnd(parts_);
  }
  ~S3Reader() override {
    if (spoolFd_ >= 0) close(spoolFd_);
  }
  S3Reader(const S3Reader&) = delete;
  S3Reader& operator=(const S3Reader&) = delete;

  bool Write(const void*, size_t) override { return false; }

  // Fills as much of the n bytes as it can and returns a smaller count, or 0, at the end of the
  // content. When a fetch or spool read fails after some bytes were copied, it returns those, and
  // the error shows when the caller asks again from there. The read-ahead buffer is unguarded, so
  // one reader serves one thread at a time.
  long Read(void* data, size_t n, uint64_t offset) override {
    size_t done = 0;
    char* out = static_cast<char*>(data);
    while (done < n) {
      const uint64_t at = offset + done;
      long got = 0;
      if (at < end_) {
        const BlobPart* part = PartAt(at);
        if (!part) return -1;
        // An empty buffer never matches, so the first read and the one after a failed fetch both
        // go to the bucket.
        if (at < aheadAt_ || at >= aheadAt_ + ahead_.size()) {
          // Small reads (the HTTP side's pieces) are served from one larger ranged GET.
          const uint64_t inPart = part->offset + part->size - at;
          // Reading 64 KiB at the start of an 8 MiB part fetches 1 MiB, and the next 15 such reads
          // come from memory. A request above 1 MiB is fetched at its full size, and nothing
          // reaches past the part, as the next bytes are in another object.
          const size_t want = static_cast<size_t>(std::min<uint64_t>(inPart, std::max(n - done, kReadAhead)));
          ahead_.resize(want);
          std::string error;
          const long fetched = client_.GetRange(part->object, at - part->offset, want, ahead_.data(), &error);
          // want is at least 1, so an empty answer means that the object is shorter than its
          // record says; it ends the read like an error.
          if (fetched <= 0) {
            ahead_.clear();
            if (fetched < 0) KXD_ERROR("S3: reading %s failed: %s", part->object.c_str(), error.c_str());
            return done > 0 ? static_cast<long>(done) : -1;
          }
          ahead_.resize(static_cast<size_t>(fetched));
          aheadAt_ = at;
        }
        const size_t have = static_cast<size_t>(aheadAt_ + ahead_.size() - at);
        const size_t take = std::min(n - done, have);
        std::memcpy(out + done, ahead_.data() + (at - aheadAt_), take);
        got = static_cast<long>(take);
      } else if (spoolFd_ >= 0 && at >= spoolBase_ && at < spoolEnd_) {
        const size_t want = n - done < spoolEnd_ - at ? n - done : static_cast<size_t>(spoolEnd_ - at);
        do {
          got = pread(spoolFd_, out + done, want, static_cast<off_t>(at - spoolBase_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
  }

 private:
  // With parts [0,8), [8,16) and [16,20), looking for 8 narrows to index 1, because the first part
  // ends at 8 and so does not hold it. Returns null for an offset in a gap or past the last part.
  const BlobPart* PartAt(uint64_t at) const {
    // Parts are few and in order: a binary search finds the one that holds `at`.
    size_t lo = 0, hi = parts_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (parts_[mid].offset + parts_[mid].size <= at) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < parts_.size() && parts_[lo].offset <= at ? &parts_[lo] : nullptr;
  }

  static constexpr size_t kReadAhead = 1024 * 1024;

  S3Client& client_;
  std::vector<BlobPart> parts_;
  uint64_t end_ = 0;
  std::vector<char> ahead_;  // bytes from aheadAt_ of the part that holds them
  uint64_t aheadAt_ = 0;
  int spoolFd_;
  uint64_t spoolBase_;
  uint64_t spoolEnd_;
};

}  // namespace

// The part store is kept by reference and is still used in the destructor, so it must outlive this
// object.
S3BlobStore::S3BlobStore(S3Settings settings, BlobPartStore& parts)
    : client_(std::move(settings)), parts_(parts), uploads_(std::make_unique<asio::thread_pool>(kUploadThreads)) {
  const std::string& dir = client_.settings().spoolDir;
  // Creates the last directory of the path only; its parent must exist.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(dir + ": cannot be created");
}

S3BlobStore::~S3BlobStore() {
  // Joining first lets queued parts finish, so storedEnd is final when the tails are looked at.
  uploads_->join();
  // A node that is stopped keeps the tails of broken uploads: parts may be of any size.
  for (auto& [blobId, spool] : spools_) {
    if (spool->taken || spool->end == spool->storedEnd) continue;
    try {
      // If the records no longer end where this tail begins, another node has gone on with the
      // blob and the tail is dropped.
      if (ContiguousEnd(parts_.BlobParts(blobId)) != spool->storedEnd) continue;
      StorePart(blobId, spool->fd, spool->base, spool->storedEnd - spool->base, spool->end - spool->storedEnd);
    } catch (const std::exception& e) {
      KXD_ERROR("keeping the tail of %s: %s", blobId.c_str(), e.what());
    }
  }
}

// Stores n bytes from file position from, which is offset base + from of the blob. The object is
// uploaded before its part is recorded, so a recorded part never names an object still on its way.
bool S3BlobStore::StorePart(const std::string& blobId, int fd, uint64_t base, uint64_t from, uint64_t n) {
  const uint64_t at = base + from;
  char offsetHex[17];
  // Sixteen digits and the final zero fill the buffer exactly. A part at 8 MiB gets
  // 0000000000800000, and the fixed width makes a blob's objects sort by offset.
  std::snprintf(offsetHex, sizeof(offsetHex), "%016llx", static_cast<unsigned long long>(at));
  // A name of its own for every part stored, so that a reader never sees one change under it.
  const std::string object = blobId + "/" + offsetHex + "-" + RandomHex(6);
  std::string error;
  if (!client_.PutFromFile(object, fd, from, n, &error)) {
    KXD_ERROR("S3: storing %s failed: %s", object.c_str(), error.c_str());
    return false;
  }
  bool recorded = false;
  try {
    recorded = parts_.AddBlobPart(blobId, BlobPart{at, n, object});
  } catch (const std::exception& e) {
    KXD_ERROR("recording a part of %s: %s", blobId.c_str(), e.what());
  }
  if (!recorded) {
    KXD_WARN("%s: a part at %llu was not recorded (another writer)", blobId.c_str(), static_cast<unsigned long long>(at));
    // The outcome of this deletion is not checked, since the part has already failed for the
    // caller.
    client_.Delete(object, &error);
  }
  return recorded;
}

// A failed deletion is logged and the rest still go ahead; the object then stays in the bucket.
void S3BlobStore::DeleteObjects(const std::vector<std::string>& objects) {
  for (const std::string& o : objects) {
    std::string error;
    if (!client_.Delete(o, &error)) KXD_ERROR("S3: deleting %s failed: %s", o.c_str(), error.c_str());
  }
}

// With 16 MiB recorded and a spool from there to 18 MiB the answer is 18 MiB. If another node has
// since recorded 24 MiB, the spool no longer matches and the answer is 24 MiB. The tail of a
// writer still at work is counted too.
uint64_t S3BlobStore::StoredBytes(const std::string& blobId) const {
  if (!IsValidId(blobId)) return 0;
  const uint64_t recorded = ContiguousEnd(parts_.BlobParts(blobId));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = spools_.find(blobId);
  if (it != spools_.end() && it->second->storedEnd == recorded) return it->second->end.load();
  return recorded;
}

// Opens the blob for appending at offset, dropping whatever lies beyond it. With 16 MiB recorded
// and a tail to 18 MiB, offset 18 continues the spool, 17 shortens it, 10 cuts recorded parts and
// starts a new spool, and 20 fails because it would leave a gap.
BlobFile S3BlobStore::OpenForWrite(const std::string& blobId, uint64_t offset, uint64_t size, Outcome* outcome) {
  *outcome = Outcome::kFailed;
  if (!IsValidId(blobId)) return BlobFile();
  uint64_t recorded = ContiguousEnd(parts_.BlobParts(blobId));
  std::shared_ptr<Spool> spool;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spools_.find(blobId);
    if (it != spools_.end()) {
      if (it->second->taken) {
        *outcome = Outcome::kBusy;
        return BlobFile();
      }
      // Parts stored meanwhile by another node make this node's tail stale.
      if (it->second->storedEnd == recorded) spool = it->second;
      // The spool leaves the map while it is prepared outside the lock, so no other call can use
      // it half changed.
      spools_.erase(it);
    }
  }
  const uint64_t stored = spool ? spool->end.load() : recorded;
  if (offset > stored) return BlobFile();
  if (offset < recorded) {
    // Everything from offset on is replaced, so the old tail goes as well and the new spool begins
    // at the cut.
    DeleteObjects(parts_.CutBlobParts(blobId, offset));
    recorded = offset;
    spool.reset();
  }
  if (!spool) {
    spool = std::make_shared<Spool>();
    spool->fd = OpenSpoolFile(client_.settings().spoolDir);
    if (spool->fd < 0) {
      KXD_ERROR("%s: a spool file cannot be made: %s", client_.settings().spoolDir.c_str(), std::strerror(errno));
      return BlobFile();
    }
    spool->base = recorded;
    spool->end = recorded;
    spool->storedEnd = recorded;
  } else if (offset < spool->end) {
    // offset is at least recorded here, which equals the spool's storedEnd, so end cannot drop
    // below the bytes already stored.
    spool->end = offset;
    if (ftruncate(spool->fd, static_cast<off_t>(offset - spool->base)) != 0) return BlobFile();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock was released in between, so another open of the same blob may have entered its
    // spool first; that one wins.
    if (spools_.count(blobId)) {
      *outcome = Outcome::kBusy;
      return BlobFile();
    }
    spool->taken = true;
    spools_[blobId] = spool;
  }
  *outcome = Outcome::kOk;
  return BlobFile(std::make_unique<S3Writer>(*this, blobId, spool, size));
}

// While a writer holds the spool, the reader gets the recorded parts alone, although StoredBytes
// already counts the tail.
BlobFile S3BlobStore::OpenForRead(const std::string& blobId) const {
  if (!IsValidId(blobId)) return BlobFile();
  std::vector<BlobPart> parts = parts_.BlobParts(blobId);
  const uint64_t recorded = ContiguousEnd(parts);
  int fd = -1;
  uint64_t base = 0, end = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spools_.find(blobId);
    if (it != spools_.end() && it->second->storedEnd == recorded && !it->second->taken) {
      // The reader gets a descriptor of its own, so the tail stays readable after the spool has
      // left the map and closed its own.
      fd = fcntl(it->second->fd, F_DUPFD_CLOEXEC, 0);
      base = it->second->base;
      end = it->second->end;
    }
  }
  return BlobFile(std::make_unique<S3Reader>(const_cast<S3Client&>(client_), std::move(parts), fd, base, end));
}

// Stores this node's tail of the blob as a last part, whatever its size. kOk also covers having no
// tail here or a stale one, so it does not say that the content is complete.
BlobStore::Outcome S3BlobStore::SyncBlob(const std::string& blobId) {
  if (!IsValidId(blobId)) return Outcome::kFailed;
  const uint64_t recorded = ContiguousEnd(parts_.BlobParts(blobId));
  std::shared_ptr<Spool> spool;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spools_.find(blobId);
    if (it == spools_.end()) return Outcome::kOk;
    if (it->second->taken) return Outcome::kBusy;
    spool = it->second;
    // Out of the map, the tail cannot be continued by a writer while it is being uploaded.
    spools_.erase(it);
  }
  if (spool->storedEnd != recorded || spool->end == spool->storedEnd) return Outcome::kOk;
  if (!StorePart(blobId, spool->fd, spool->base, spool->storedEnd - spool->base, spool->end - spool->storedEnd)) {
    // Kept, so that a later finish tries again.
    std::lock_guard<std::mutex> lock(mutex_);
    // If a writer has entered a new spool during the upload, that one stays and this tail is
    // dropped.
    if (!spools_.count(blobId)) spools_[blobId] = spool;
    return Outcome::kFailed;
  }
  return Outcome::kOk;
}

// Drops the local tail, then cuts all recorded parts and deletes their objects. A writer still
// open keeps its spool alive through its own pointer. Errors are logged and not reported to the
// caller.
void S3BlobStore::Remove(const std::string& blobId) {
  if (!IsValidId(blobId)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spools_.erase(blobId);
  }
  try {
    DeleteObjects(parts_.CutBlobParts(blobId, 0));
  } catch (const std::exception& e) {
    KXD_ERROR("removing the parts of %s: %s", blobId.c_str(), e.what());
  }
}

}  // namespace kx::server
