// libav's own messages go to our log: warnings and errors only, one line each.
#pragma once

namespace holo::media {

void RouteLibavLog();

}  // namespace holo::media
