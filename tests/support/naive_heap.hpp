// The binary heaps written the plain way: every move a swap of two slots, the smaller child found
// by comparing both, marks rewritten after each swap. The library moves a hole instead; both must
// leave every slot and every mark the same.
#pragma once

#include <utility>
#include <vector>

namespace vq_test {

// Slot 0 is the dummy; the heap is empty when size() < 2.
template <typename T>
struct Naive_Heap {
  std::vector<T> a{T{0}};

  int small_child(size_t p) const
  {
    size_t left = 2 * p;
    if (left >= a.size()) {
      return 0;
    }
    return static_cast<int>(left + 1 < a.size() && a[left + 1] < a[left] ? left + 1 : left);
  }

  void add(T item)
  {
    a.push_back(item);
    for (size_t i = a.size() - 1; i > 1 && a[i] < a[i / 2]; i /= 2) {
      std::swap(a[i], a[i / 2]);
    }
  }

  T remove()
  {
    const T root = a[1];
    a[1] = a.back();
    a.pop_back();
    for (size_t i = 1;;) {
      const int c = small_child(i);
      if (c == 0 || !(a[c] < a[i])) {
        break;
      }
      std::swap(a[i], a[c]);
      i = c;
    }
    return root;
  }
};

struct Naive_Indexed_Heap {
  std::vector<int> a{0};
  const double *value;
  int *checked;

  void swap_slots(size_t i, size_t j)
  {
    std::swap(a[i], a[j]);
    checked[a[i]] = static_cast<int>(i) + 1;
    checked[a[j]] = static_cast<int>(j) + 1;
  }

  void up(size_t i)
  {
    for (; i > 1 && value[a[i]] < value[a[i / 2]]; i /= 2) {
      swap_slots(i, i / 2);
    }
  }

  void down(size_t i)
  {
    for (;;) {
      size_t c = 2 * i;
      if (c >= a.size()) {
        return;
      }
      if (c + 1 < a.size() && value[a[c + 1]] < value[a[c]]) {
        ++c;
      }
      if (!(value[a[i]] > value[a[c]])) {
        return;
      }
      swap_slots(i, c);
      i = c;
    }
  }

  void add(int v)
  {
    a.push_back(v);
    checked[v] = static_cast<int>(a.size());
    up(a.size() - 1);
  }

  void update(int v)
  {
    const int slot = checked[v] - 1;
    if (slot >= 1 && static_cast<size_t>(slot) < a.size()) {
      up(static_cast<size_t>(slot));
    }
  }

  int remove_at_slot(size_t slot)
  {
    const int kept = a[slot];
    checked[kept] = 0;
    if (slot + 1 < a.size()) {
      a[slot] = a.back();
      checked[a[slot]] = static_cast<int>(slot) + 1;
      a.pop_back();
      down(slot);
      up(slot);  // a vertex that went down is no longer at slot; up of what is there is a no-op
    } else {
      a.pop_back();
    }
    return kept;
  }

  int remove() { return remove_at_slot(1); }

  int remove_at(int v)
  {
    const int slot = checked[v] - 1;
    return slot < 1 || static_cast<size_t>(slot) >= a.size() ? 0 : remove_at_slot(static_cast<size_t>(slot));
  }
};

}  // namespace vq_test
