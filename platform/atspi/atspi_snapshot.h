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
  std::string parent;          // the parent's object path
  std::string parentBus;       // and its bus name; empty when the snapshot names no parent
  std::string applicationBus;  // the bus name of the application it belongs to
  uint64_t states = 0;
  std::vector<std::string> interfaces;
  int childCount = -1;
  std::vector<std::string> children;  // object paths in index order, when complete
  bool childrenComplete = false;
  // The objects the snapshot lists under this one, whether or not their places among its children
  // are known (those whose places are, first and in order): when the list is not complete, the
  // children asked ahead of time without waiting for the rest.
  std::vector<std::string> listed;
};

// A walk of the tree of the application on `bus` is coming: from now on its reads are answered
// from its snapshot, taken on first need. Until then reads ask each element alone.
void expectWalk(const std::string& bus);

// The snapshot's record of the element, or null; null without asking anything for an
// application no walk was announced for.
const SnapshotItem* snapshotItem(const AtspiElement& element);

// The same from a snapshot the session holds already while it is fresh; null without asking
// anything when it holds none.
const SnapshotItem* heldSnapshotItem(const AtspiElement& element);

}  // namespace platform::linux_desktop
