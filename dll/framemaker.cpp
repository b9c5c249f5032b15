// The module's disk frame behind the plug-in's seam. Built into each binary that links the
// frame, so that the plug-in's library needs nothing of the window's.
#include <new>

#include "ui/netdiskframe.h"

namespace kx {

DiskFrame* NewDiskFrame(IKxCore* core) { return new (std::nothrow) CKxNetDiskFrame(core); }

}  // namespace kx
