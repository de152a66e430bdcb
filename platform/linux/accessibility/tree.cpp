/*
 * Keeps the program's windows and their parts as one tree and reports changes to the observer,
 * where there is one. The constructor links an object under its parent or among the windows, the
 * destructor unlinks it, and the setters report just real changes, and those for objects that
 * carry adapterData.
 */
#include "platform/linux/accessibility/tree.h"

#include <algorithm>

namespace backend::accessibility {

Tree& TheTree() {
  static Tree tree;
  return tree;
}

Object::Object(Role role, Object* parent) : role_(role), parent_(parent) {
  Tree& tree = TheTree();
  (parent_ != nullptr ? parent_->children_ : tree.windows).push_back(this);
  if (tree.observer != nullptr) tree.observer->Added(*this);
}

Object::~Object() {
  Tree& tree = TheTree();
  // Told before the unlinking, so that the observer still finds the object among its siblings.
  if (tree.observer != nullptr && adapterData != nullptr) tree.observer->Removing(*this);
  std::erase(parent_ != nullptr ? parent_->children_ : tree.windows, this);
  std::erase(tree.actionsAsked, this);
}

void Object::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  if (Observer* observer = TheTree().observer; observer != nullptr && adapterData != nullptr)
    observer->TextChanged(*this);
}

void Object::SetDescription(const std::string& description) {
  if (description_ == description) return;
  description_ = description;
  if (Observer* observer = TheTree().observer; observer != nullptr && adapterData != nullptr)
    observer->TextChanged(*this);
}

void Object::Set(State state, bool on) {
  if (Has(state) == on) return;
  // Focused has the value 2, so its bit is 1 << 2 = 4, set when on and masked out when off.
  states_ = on ? states_ | Bit(state) : states_ & ~Bit(state);
  if (Observer* observer = TheTree().observer; observer != nullptr && adapterData != nullptr)
    observer->StateChanged(*this, state);
}

void Object::SetBounds(const Rect& bounds) {
  if (bounds_ == bounds) return;
  bounds_ = bounds;
  if (Observer* observer = TheTree().observer; observer != nullptr && adapterData != nullptr)
    observer->BoundsChanged(*this);
}

}  // namespace backend::accessibility
