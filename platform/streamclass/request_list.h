// Request blocks kept in a flat list. An application has a handful in flight at a time, so a search of a
// few pointers is cheaper than a tree node allocated and freed per request, and the list's storage is
// reused from one request to the next.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/streamclass/streamclass.h"

namespace streamclass {

class RequestList {
 public:
  bool Contains(PHW_STREAM_REQUEST_BLOCK srb) const {
    return std::find(m_requests.begin(), m_requests.end(), srb) != m_requests.end();
  }
  void Add(PHW_STREAM_REQUEST_BLOCK srb) { m_requests.push_back(srb); }
  // False when it was not in the list. The order of the others is not kept.
  bool Remove(PHW_STREAM_REQUEST_BLOCK srb) {
    auto found = std::find(m_requests.begin(), m_requests.end(), srb);
    if (found == m_requests.end()) return false;
    *found = m_requests.back();
    m_requests.pop_back();
    return true;
  }

 private:
  std::vector<PHW_STREAM_REQUEST_BLOCK> m_requests;
};

}  // namespace streamclass
