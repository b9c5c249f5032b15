/*
 * Connects and disconnects a sink by going from the source to its container and on to the
 * connection point for the sink's interface.
 */
#include "protocol/connpoint.h"

namespace kx {
namespace {

bool FindPoint(IUnknown* source, const Iid& sinkIid, ComPtr<IConnectionPoint>* point) {
  if (source == nullptr) return false;
  ComPtr<IConnectionPointContainer> container;
  // A success code with a null pointer still counts as failure.
  if (FAILED(source->QueryInterface(kIidIConnectionPointContainer, container.PutVoid())) || !container) return false;
  return SUCCEEDED(container->FindConnectionPoint(sinkIid, point->Put())) && *point;
}

}  // namespace

bool AdviseSink(IUnknown* source, const Iid& sinkIid, IUnknown* sink, uint32_t* cookie) {
  *cookie = kNoCookie;
  ComPtr<IConnectionPoint> point;
  if (!FindPoint(source, sinkIid, &point)) return false;
  // A local receives the cookie, so a failed Advise cannot disturb the caller's kNoCookie.
  uint32_t c = 0;
  if (FAILED(point->Advise(sink, &c))) return false;
  *cookie = c;
  return true;
}

void UnadviseSink(IUnknown* source, const Iid& sinkIid, uint32_t* cookie) {
  if (*cookie == kNoCookie) return;
  ComPtr<IConnectionPoint> point;
  if (FindPoint(source, sinkIid, &point)) point->Unadvise(*cookie);
  *cookie = kNoCookie;
}

}  // namespace kx
