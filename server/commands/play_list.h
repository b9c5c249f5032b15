// The ASX play list that the client hands to the media player.
#pragma once

#include <string>
#include <vector>

namespace kx::server {

struct PlayEntry {
  std::string name;  // GBK
  std::string url;
};

// Plain ASCII: names are written as character references, so that the text reads the same in
// every code page and parses as XML.
std::string AsxPlayList(const std::vector<PlayEntry>& entries);
// XML text of a GBK string; bytes that are not GBK become U+FFFD.
std::string XmlText(const std::string& gbk);

}  // namespace kx::server
