// The pictures of the task marks, drawn over a node's or a row's icon: the busy, unfinished and
// shared overlays in the icon's corner, and the three frames of the upload and download arrows.
#pragma once

#include <windows.h>

#include "ui/taskmarks.h"

namespace kx {

// `icon` is the icon's own square (16 or 32 pixels); nothing is drawn for a still node.
void DrawNodeMark(HDC dc, const RECT& icon, const NodeMark& mark);

}  // namespace kx
