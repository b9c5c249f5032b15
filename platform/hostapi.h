// The messenger's interfaces as the module sees them, declared once for both builds.
// Slot order is part of the ABI: never reorder, only append. Slots marked "placeholder"
// exist to keep later slots in place; they answer E_NOTIMPL unless a class says otherwise.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace kx {

// ---------------------------------------------------------------------------
// Connection points (same layout and IIDs as the system's).

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
  virtual HRESULT KX_STDCALL GetConnectionInterface(Iid* iid) = 0;                              // 3
  virtual HRESULT KX_STDCALL GetConnectionPointContainer(IConnectionPointContainer** out) = 0;  // 4
  virtual HRESULT KX_STDCALL Advise(IUnknown* sink, uint32_t* cookie) = 0;                      // 5
  virtual HRESULT KX_STDCALL Unadvise(uint32_t cookie) = 0;                                     // 6
  virtual HRESULT KX_STDCALL EnumConnections(IUnknown** out) = 0;                               // 7 placeholder
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT KX_STDCALL EnumConnectionPoints(IUnknown** out) = 0;                         // 3 placeholder
  virtual HRESULT KX_STDCALL FindConnectionPoint(const Iid& iid, IConnectionPoint** out) = 0;  // 4
};

constexpr Iid kIidIConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr Iid kIidIConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// ---------------------------------------------------------------------------
// Keyed records. Keys are zero-terminated ASCII; texts are zero-terminated GBK; byte
// strings are counted and may hold any byte. A getter of one width reads values stored
// with that width or narrower; other type mismatches fail with E_INVALIDARG, a missing
// key with E_FAIL.

struct IKxData;

// An array of 32-bit values held by a record ("arUins").
struct IKxArray : IUnknown {
  virtual HRESULT KX_STDCALL GetCount(uint32_t* count) = 0;               // 3
  virtual HRESULT KX_STDCALL GetAt(uint32_t index, uint32_t* value) = 0;  // 4
  virtual HRESULT KX_STDCALL SetAt(uint32_t index, uint32_t value) = 0;   // 5
  virtual HRESULT KX_STDCALL Append(uint32_t value) = 0;                  // 6
  virtual HRESULT KX_STDCALL Clear() = 0;                                 // 7
};

struct IKxData : IUnknown {
  virtual HRESULT KX_STDCALL Clear() = 0;                                                     // 3 drops every key
  virtual HRESULT KX_STDCALL SetByte(const char* key, uint8_t value) = 0;                     // 4
  virtual HRESULT KX_STDCALL SetWord(const char* key, uint16_t value) = 0;                    // 5
  virtual HRESULT KX_STDCALL SetLong(const char* key, int32_t value) = 0;                     // 6
  virtual HRESULT KX_STDCALL SetDword(const char* key, uint32_t value) = 0;                   // 7
  virtual HRESULT KX_STDCALL SetText(const char* key, const char* text) = 0;                  // 8
  virtual HRESULT KX_STDCALL SetBytes(const char* key, const void* data, uint32_t size) = 0;  // 9
  virtual HRESULT KX_STDCALL SetSubRecord(const char* key, IKxData* record) = 0;              // 10 keeps a reference
  virtual HRESULT KX_STDCALL GetByte(const char* key, uint8_t* value) = 0;                    // 11
  virtual HRESULT KX_STDCALL GetWord(const char* key, uint16_t* value) = 0;                   // 12
  virtual HRESULT KX_STDCALL GetLong(const char* key, int32_t* value) = 0;                    // 13
  virtual HRESULT KX_STDCALL GetDword(const char* key, uint32_t* value) = 0;                  // 14
  // Texts: byte count plus the terminating zero; byte strings: byte count; integers: width.
  virtual HRESULT KX_STDCALL GetValueLength(const char* key, uint32_t* length) = 0;  // 15
  // Copies at most size - 1 bytes and a zero; S_FALSE when the text was cut.
  virtual HRESULT KX_STDCALL GetText(const char* key, char* buffer, uint32_t size) = 0;  // 16
  // Copies at most size bytes; S_FALSE when the value was cut.
  virtual HRESULT KX_STDCALL GetBytes(const char* key, void* buffer, uint32_t size) = 0;  // 17
  virtual HRESULT KX_STDCALL Remove(const char* key) = 0;                                 // 18
  virtual HRESULT KX_STDCALL HasKey(const char* key) = 0;                                 // 19 S_OK or S_FALSE
  virtual HRESULT KX_STDCALL GetKeyCount(uint32_t* count) = 0;                            // 20
  // The sub-record under key, queried for iid; E_FAIL when there is none.
  virtual HRESULT KX_STDCALL GetSubRecord(const char* key, const Iid& iid, void** out) = 0;  // 21
  // Key at index in insertion order, zero-terminated into buffer; S_FALSE when cut.
  virtual HRESULT KX_STDCALL GetKeyAt(uint32_t index, char* buffer, uint32_t size) = 0;  // 22
  virtual HRESULT KX_STDCALL Reserved23() { return E_NOTIMPL; }                          // 23 placeholder
  virtual HRESULT KX_STDCALL Reserved24() { return E_NOTIMPL; }                          // 24 placeholder
  // The array under key, created empty when missing.
  virtual HRESULT KX_STDCALL GetArray(const char* key, IKxArray** out) = 0;  // 25
};

// Record enumerator (friend groups, a group's friends): standard enumerator order.
struct IKxDataEnum : IUnknown {
  // S_FALSE when fewer than count items were left; each item carries a reference.
  virtual HRESULT KX_STDCALL Next(uint32_t count, IKxData** items, uint32_t* fetched) = 0;  // 3
  virtual HRESULT KX_STDCALL Skip(uint32_t count) = 0;                                      // 4
  virtual HRESULT KX_STDCALL Reset() = 0;                                                   // 5
  virtual HRESULT KX_STDCALL Clone(IKxDataEnum** out) = 0;                                  // 6
};

// ---------------------------------------------------------------------------
// The core.

struct IKxCore : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }                        // 3 placeholder
  virtual HRESULT KX_STDCALL RegisterService(const Iid& iid, IUnknown* service) = 0;  // 4 keeps a reference
  virtual HRESULT KX_STDCALL UnregisterService(const Iid& iid) = 0;                   // 5
  virtual HRESULT KX_STDCALL Reserved6() { return E_NOTIMPL; }                        // 6 placeholder
  // The service under iid with a reference, or S_FALSE and null when none.
  virtual HRESULT KX_STDCALL QueryService(const Iid& iid, IUnknown** out) = 0;  // 7
  // What the messenger's library functions read (see the free functions below).
  virtual HRESULT KX_STDCALL GetCurrentUin(uint32_t* uin) = 0;                  // 8
  virtual HRESULT KX_STDCALL GetCurrentUserData(IKxData** out) = 0;             // 9
  virtual HRESULT KX_STDCALL GetCurrentSysTempData(IKxData** out) = 0;          // 10
  virtual HRESULT KX_STDCALL GetFriendKxData(uint32_t uin, IKxData** out) = 0;  // 11 E_FAIL for no friend
};

// ---------------------------------------------------------------------------
// Server commands: a request record goes out, a reply record or a failure comes back to
// the sink on the UI thread, always after SendCommand has returned.

struct IKxCsCmdSink : IUnknown {
  virtual HRESULT KX_STDCALL OnReply(IKxData* reply) = 0;                      // 3
  virtual HRESULT KX_STDCALL OnFailure(IKxData* request, HRESULT reason) = 0;  // 4
};

struct IKxCsCmdService : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }  // 3 placeholder
  virtual HRESULT KX_STDCALL Reserved4() { return E_NOTIMPL; }  // 4 placeholder
  virtual HRESULT KX_STDCALL Reserved5() { return E_NOTIMPL; }  // 5 placeholder
  virtual HRESULT KX_STDCALL Reserved6() { return E_NOTIMPL; }  // 6 placeholder
  virtual HRESULT KX_STDCALL Reserved7() { return E_NOTIMPL; }  // 7 placeholder
  virtual HRESULT KX_STDCALL Reserved8() { return E_NOTIMPL; }  // 8 placeholder
  // Failure here means nothing was sent and the sink will not be called.
  virtual HRESULT KX_STDCALL SendCommand(IKxData* request, IKxCsCmdSink* sink) = 0;  // 9
};

// ---------------------------------------------------------------------------
// Friend list and face images.

struct IKxFriendList : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }   // 3 placeholder
  virtual HRESULT KX_STDCALL Reserved4() { return E_NOTIMPL; }   // 4 placeholder
  virtual HRESULT KX_STDCALL Reserved5() { return E_NOTIMPL; }   // 5 placeholder
  virtual HRESULT KX_STDCALL Reserved6() { return E_NOTIMPL; }   // 6 placeholder
  virtual HRESULT KX_STDCALL Reserved7() { return E_NOTIMPL; }   // 7 placeholder
  virtual HRESULT KX_STDCALL Reserved8() { return E_NOTIMPL; }   // 8 placeholder
  virtual HRESULT KX_STDCALL Reserved9() { return E_NOTIMPL; }   // 9 placeholder
  virtual HRESULT KX_STDCALL Reserved10() { return E_NOTIMPL; }  // 10 placeholder
  // Groups ("ID", "NAME"); reserved must be 0.
  virtual HRESULT KX_STDCALL EnumGroups(uint32_t reserved, IKxDataEnum** out) = 0;  // 11
  virtual HRESULT KX_STDCALL Reserved12() { return E_NOTIMPL; }                     // 12 placeholder
  virtual HRESULT KX_STDCALL Reserved13() { return E_NOTIMPL; }                     // 13 placeholder
  // Friends of a group ("UIN", "IMAGE", "NAME", "GENDER", "KXUSER_DYNAMIC_DATA").
  virtual HRESULT KX_STDCALL EnumFriends(uint32_t groupId, IKxDataEnum** out) = 0;  // 14
};

// An image list owned by the host; the handle stays valid while the holder lives.
struct IKxImageHolder : IUnknown {
  virtual HRESULT KX_STDCALL GetImageList(void** handle) = 0;    // 3 an HIMAGELIST on Win32
  virtual HRESULT KX_STDCALL GetImageCount(int32_t* count) = 0;  // 4
};

struct IKxFaceImages : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }  // 3 placeholder
  // Kind 1 small faces, kind 2 friend faces (three images per face: online, 20, 30).
  virtual HRESULT KX_STDCALL GetFaceImages(int32_t kind, IKxImageHolder** out) = 0;  // 4
};

struct IHostFavorites : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }  // 3 placeholder
  virtual HRESULT KX_STDCALL Reserved4() { return E_NOTIMPL; }  // 4 placeholder
  virtual HRESULT KX_STDCALL OpenOrganizer() = 0;               // 5 the network favorites organiser
};

// ---------------------------------------------------------------------------
// TCP connections. Every sink call arrives on the UI thread; none from inside the call
// that caused it.

struct IKxDataChannel : IUnknown {
  // S_OK with *accepted = bytes taken now (possibly fewer than length); the rest waits
  // for OnSend. A failure means the channel is unusable.
  virtual HRESULT KX_STDCALL Send(uint32_t length, const uint8_t* bytes, int32_t* accepted) = 0;  // 3
  virtual HRESULT KX_STDCALL Close() = 0;                                                         // 4
};

struct IKxDataChannelSink : IUnknown {
  virtual HRESULT KX_STDCALL OnSend(int32_t error) = 0;                                            // 3 can take more
  virtual HRESULT KX_STDCALL OnReceive(int32_t error, uint32_t length, const uint8_t* bytes) = 0;  // 4
  virtual HRESULT KX_STDCALL OnClose(int32_t reserved) = 0;                                        // 5 peer closed
};

struct IKxConnection : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }  // 3 placeholder
  // Starts a connect to a dotted address or host name; the outcome goes to OnConnect.
  virtual HRESULT KX_STDCALL Connect(const char* host, int32_t port, int32_t reserved) = 0;  // 4
  virtual HRESULT KX_STDCALL Close() = 0;                                                    // 5
};

struct IKxConnectionSink : IUnknown {
  // error != 0: channel is null. Otherwise the sink adds its own reference to channel.
  virtual HRESULT KX_STDCALL OnConnect(int32_t error, IKxDataChannel* channel) = 0;  // 3
};

constexpr int32_t kProxyNone = 0;
constexpr int32_t kProxyHttp = 4;  // connects go to port 443 whatever was asked

struct IKxTcpService : IUnknown {
  virtual HRESULT KX_STDCALL Reserved3() { return E_NOTIMPL; }                  // 3 placeholder
  virtual HRESULT KX_STDCALL Reserved4() { return E_NOTIMPL; }                  // 4 placeholder
  virtual HRESULT KX_STDCALL Reserved5() { return E_NOTIMPL; }                  // 5 placeholder
  virtual HRESULT KX_STDCALL Reserved6() { return E_NOTIMPL; }                  // 6 placeholder
  virtual HRESULT KX_STDCALL GetProxyType(int32_t* type, int32_t* unused) = 0;  // 7
  virtual HRESULT KX_STDCALL Reserved8() { return E_NOTIMPL; }                  // 8 placeholder
  // A connection object; a connectable object for IKxConnectionSink, whose channels
  // are connectable objects for IKxDataChannelSink.
  virtual HRESULT KX_STDCALL CreateConnection(int32_t reserved, IKxConnection** out) = 0;  // 9
};

// ---------------------------------------------------------------------------
// Local structured storage. Element names are counted byte strings: any byte value, any
// length the backend accepts; they are kept exactly and never leave the store.

constexpr uint32_t kSeekSet = 0;
constexpr uint32_t kSeekCur = 1;
constexpr uint32_t kSeekEnd = 2;
constexpr uint32_t kElementStorage = 1;  // "FILETYPE"
constexpr uint32_t kElementStream = 2;

struct IKxStream : IUnknown {
  virtual HRESULT KX_STDCALL Read(void* buffer, uint32_t count, uint32_t* read) = 0;            // 3
  virtual HRESULT KX_STDCALL Write(const void* buffer, uint32_t count, uint32_t* written) = 0;  // 4
  virtual HRESULT KX_STDCALL Seek(int64_t offset, uint32_t origin, uint64_t* position) = 0;  // 5 position may be null
  virtual HRESULT KX_STDCALL Truncate() = 0;                                                 // 6 to zero length
  virtual HRESULT KX_STDCALL GetSize(uint64_t* size) = 0;                                    // 7
  virtual HRESULT KX_STDCALL GetPosition(uint64_t* position) = 0;                            // 8
  // Temporary streams only: the backing file's path, zero-terminated; *needed = its size
  // with the zero (S_FALSE and nothing copied when size is short). E_NOTIMPL for streams
  // inside a storage.
  virtual HRESULT KX_STDCALL GetBackingFile(char* buffer, uint32_t size, uint32_t* needed) = 0;  // 9
};

// Elements are records: "FILETYPE" (dword, kElementStorage or kElementStream) and
// "FILENAME" (byte string, the exact name).
struct IKxStorageEnum : IUnknown {
  virtual HRESULT KX_STDCALL GetCount(uint32_t* count) = 0;  // 3
  virtual HRESULT KX_STDCALL Reset() = 0;                    // 4
  virtual HRESULT KX_STDCALL Next(IKxData** element) = 0;    // 5 S_FALSE and null at the end
};

struct IKxStorage : IUnknown {
  // create 0: open only (STG_E_FILENOTFOUND when missing); 1: open or create.
  virtual HRESULT KX_STDCALL OpenStream(const void* name, uint32_t nameLength, int32_t create,
                                        IKxStream** out) = 0;  // 3
  virtual HRESULT KX_STDCALL OpenStorage(const void* name, uint32_t nameLength, int32_t create,
                                         IKxStorage** out) = 0;                          // 4
  virtual HRESULT KX_STDCALL EnumElements(IKxStorageEnum** out) = 0;                     // 5
  virtual HRESULT KX_STDCALL DestroyElement(const void* name, uint32_t nameLength) = 0;  // 6 stream or whole storage
};

struct IKxStorageService : IUnknown {
  // The top-level storage `topName` of the file at path (GBK); create as for OpenStream.
  virtual HRESULT KX_STDCALL OpenStorageFile(const char* path, const char* topName, int32_t create,
                                             IKxStorage** out) = 0;  // 3
  // An empty stream over a new file in the system's temporary folder; the caller deletes
  // the file (GetBackingFile) after releasing the stream.
  virtual HRESULT KX_STDCALL CreateTempStream(IKxStream** out) = 0;  // 4
};

// ---------------------------------------------------------------------------
// Interface and service ids.

constexpr Iid kIidIKxCore = {0x2B0E5D41, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxData = {0x2B0E5D42, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxArray = {0x2B0E5D43, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxDataEnum = {0x2B0E5D44, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxImageHolder = {0x2B0E5D45, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxDataChannel = {0x2B0E5D46, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxConnection = {0x2B0E5D47, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxStream = {0x2B0E5D48, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxStorageEnum = {0x2B0E5D49, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};
constexpr Iid kIidIKxStorage = {0x2B0E5D4A, 0x7C3A, 0x4E21, {0x9A, 0x6F, 0x51, 0x0C, 0xD2, 0x8E, 0x41, 0x01}};

// Services registered with the core, each under the id of its interface.
constexpr Iid kIidIDiskService = {0x5F02A5A8, 0xBD07, 0x4F25, {0x87, 0xB9, 0x26, 0x10, 0x63, 0x62, 0x17, 0x1F}};
constexpr Iid kIidIHostFavorites = {0x8C882C33, 0x2F8B, 0x4DDB, {0xB3, 0x42, 0xEA, 0x44, 0xE8, 0xC6, 0xC2, 0x0A}};
constexpr Iid kIidIKxCsCmdService = {0x8534E7A1, 0xE639, 0x4849, {0xB9, 0x23, 0x89, 0xAA, 0x38, 0x88, 0x5D, 0x8F}};
constexpr Iid kIidIKxCsCmdSink = {0x370DAD2B, 0x8217, 0x4CAB, {0xB0, 0x85, 0x13, 0x48, 0x60, 0x09, 0xA4, 0x46}};
constexpr Iid kIidIKxFriendList = {0x18BD617B, 0xE5F0, 0x40ED, {0x8B, 0xDA, 0x66, 0x2C, 0x70, 0xFC, 0x60, 0x87}};
constexpr Iid kIidIKxFaceImages = {0x6CB1288B, 0xC749, 0x4B34, {0x8D, 0x15, 0x28, 0x9A, 0x02, 0x6A, 0x38, 0x77}};
constexpr Iid kIidIKxTcpService = {0x5DAE4E05, 0x4BBC, 0x4026, {0x88, 0x69, 0x18, 0xBF, 0xBA, 0x3C, 0x15, 0xBB}};
constexpr Iid kIidIKxStorageService = {0x6460DECF, 0xDF77, 0x4E31, {0x98, 0x50, 0xBE, 0x1D, 0x78, 0x97, 0x61, 0x65}};
constexpr Iid kIidIKxConnectionSink = {0x9A1BB9FC, 0x63CF, 0x4736, {0xB4, 0x56, 0x71, 0xFE, 0xB5, 0xD9, 0x8D, 0x8A}};
constexpr Iid kIidIKxDataChannelSink = {0x71C41F73, 0x1B31, 0x4D32, {0x84, 0x5C, 0xBE, 0x48, 0xB5, 0x04, 0x42, 0xCF}};
// The friend's "KXUSER_DYNAMIC_DATA" sub-record answers this id (as an IKxData).
constexpr Iid kIidKxUserDynamicData = {0xBA863A1E, 0xC979, 0x498A, {0x97, 0x5C, 0xC5, 0x00, 0x1C, 0x4F, 0x31, 0xA3}};

// ---------------------------------------------------------------------------
// Record keys.

// Current user record.
constexpr const char kKeyStrNickname[] = "strNickname";
// System temporary record.
constexpr const char kKeySz24byteSignature[] = "sz24byteSignature";                      // 24 bytes
constexpr const char kKeySz32byteValueAddedSignature[] = "sz32byteValueAddedSignature";  // 32 bytes
constexpr uint32_t kSignatureSize = 24;
constexpr uint32_t kValueAddedSignatureSize = 32;
// Friend groups and friends.
constexpr const char kKeyId[] = "ID";                                // dword
constexpr const char kKeyName[] = "NAME";                            // text
constexpr const char kKeyUin[] = "UIN";                              // dword
constexpr const char kKeyImage[] = "IMAGE";                          // dword, face index
constexpr const char kKeyGender[] = "GENDER";                        // text
constexpr const char kKeyUserDynamicData[] = "KXUSER_DYNAMIC_DATA";  // sub-record
constexpr const char kKeyDdStatus[] = "KXDD_STATUS";                 // dword
// The host's speed limits for the module's engines: bytes per second, 0 or missing for none.
constexpr const char kKeyDiskUploadLimit[] = "dwDiskUploadLimit";      // dword
constexpr const char kKeyDiskDownloadLimit[] = "dwDiskDownloadLimit";  // dword
// Server-command request and reply.
constexpr const char kKeyCsCmdNo[] = "CsCmdNo:";                                 // word
constexpr const char kKeyCharType1[] = "charType1";                              // byte
constexpr const char kKeyArUins[] = "arUins";                                    // array
constexpr const char kKeyCharReplyCode[] = "charReplyCode";                      // byte, 0 = success
constexpr const char kKeySzKxSpaceFriendIdentify[] = "szKxSpaceFriendIdentify";  // byte string
constexpr uint16_t kCsCmdFriendIdentify = 29;
constexpr uint8_t kFriendIdentifyType = 5;
// Storage elements.
constexpr const char kKeyFileType[] = "FILETYPE";  // dword
constexpr const char kKeyFileName[] = "FILENAME";  // byte string

// ---------------------------------------------------------------------------
// The messenger library's functions, as the module calls them.

inline uint32_t GetCurrentUin(IKxCore* core) {
  uint32_t uin = 0;
  if (core == nullptr || FAILED(core->GetCurrentUin(&uin))) return 0;
  return uin;
}
inline int GetCurrentUserData(IKxCore* core, IKxData** out) {
  if (out) *out = nullptr;
  return core != nullptr && out != nullptr && core->GetCurrentUserData(out) == S_OK && *out != nullptr;
}
inline int GetCurrentSysTempData(IKxCore* core, IKxData** out) {
  if (out) *out = nullptr;
  return core != nullptr && out != nullptr && core->GetCurrentSysTempData(out) == S_OK && *out != nullptr;
}
inline int GetFriendKxData(IKxCore* core, uint32_t uin, IKxData** out) {
  if (out) *out = nullptr;
  return core != nullptr && out != nullptr && core->GetFriendKxData(uin, out) == S_OK && *out != nullptr;
}
// An empty record with one reference (host/kxdata.cpp).
int CreateKxData(IKxData** out);

}  // namespace kx
