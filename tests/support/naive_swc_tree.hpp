// A deliberately plain model of a rooted forest with ordered children, for checking the SWC tree
// links: vertex n is the virtual root, every other vertex a regular node.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace vq_test {

struct Naive_Forest {
  explicit Naive_Forest(int n) : parent(n + 1, -1), children(n + 1), virt(n) {}

  std::vector<int> parent;
  std::vector<std::vector<int>> children;
  int virt;

  bool is_regular(int v) const { return v >= 0 && v != virt; }

  bool ancestor_or_self(int a, int v) const
  {
    for (; v >= 0; v = parent[v]) {
      if (v == a) {
        return true;
      }
    }
    return false;
  }

  void remove(int v)
  {
    if (parent[v] >= 0) {
      auto &c = children[parent[v]];
      c.erase(std::find(c.begin(), c.end(), v));
      parent[v] = -1;
    }
  }

  bool set_parent(int v, int p)
  {
    if (p >= 0 && ancestor_or_self(v, p)) {
      return false;
    }
    remove(v);
    if (p >= 0) {
      children[p].push_back(v);
      parent[v] = p;
    }
    return true;
  }

  bool insert_before(int v, int s)
  {
    const int p = parent[s];
    if (p < 0 || ancestor_or_self(v, s)) {
      return false;
    }
    remove(v);
    auto &c = children[p];
    c.insert(std::find(c.begin(), c.end(), s), v);
    parent[v] = p;
    return true;
  }

  void set_root(int v)
  {
    if (!is_regular(v) || !is_regular(parent[v])) {
      return;
    }
    std::vector<int> path;
    for (int p = v; is_regular(p); p = parent[p]) {
      path.push_back(p);
    }
    const int top = path.back();
    const int above = parent[top];
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      remove(path[i]);
    }
    if (above >= 0) {
      auto &c = children[above];
      *std::find(c.begin(), c.end(), top) = v;
      parent[v] = above;
      parent[top] = -1;
    }
    for (size_t i = 1; i < path.size(); ++i) {
      children[path[i - 1]].push_back(path[i]);
      parent[path[i]] = path[i - 1];
    }
  }

  // Takes v out and puts its children in its place among its parent's children, in their order.
  void splice(int v)
  {
    const int p = parent[v];
    auto &c = children[p];
    auto at = c.erase(std::find(c.begin(), c.end(), v));
    c.insert(at, children[v].begin(), children[v].end());
    for (int k : children[v]) {
      parent[k] = p;
    }
    children[v].clear();
    parent[v] = -1;
  }

  std::vector<int> preorder(int top) const
  {
    std::vector<int> out;
    std::function<void(int)> visit = [&](int v) {
      out.push_back(v);
      for (int c : children[v]) {
        visit(c);
      }
    };
    visit(top);
    return out;
  }
};

}  // namespace vq_test
