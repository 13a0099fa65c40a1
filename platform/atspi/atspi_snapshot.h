// One batched read of an application's whole tree (org.a11y.atspi.Cache GetItems): role, name,
// description, states, interfaces and the parent of every object the toolkit keeps, taken on
// first need and again once it is older than the session says (atspi_session.h). Reads of these
// stay answered as the live calls answer them; whatever the snapshot lacks (objects left out,
// children lists it holds only in part) is asked live.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::linux_desktop {

struct AtspiElement;

struct SnapshotItem {
  uint32_t role = 0;
  std::string name;
  std::string description;
  std::string parent;  // the parent's object path
  uint64_t states = 0;
  std::vector<std::string> interfaces;
  int childCount = -1;
  std::vector<std::string> children;  // object paths in index order, when complete
  bool childrenComplete = false;
};

// The snapshot's record of the element, or null.
const SnapshotItem* snapshotItem(const AtspiElement& element);

}  // namespace platform::linux_desktop
