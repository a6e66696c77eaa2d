/*
 * Creates, resets, copies, prints and reclassifies the record of how one component touches
 * another. New_Neurocomp_Conn fills its allocation through Default_Neurocomp_Conn, so a new record
 * starts out unconnected. The caller owns the record, which holds no pointers, so a plain
 * assignment copies it completely.
 */
#include "vq_neurocomp_conn.h"

#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"
#include "vqp_locale.hpp"

extern "C" Neurocomp_Conn *New_Neurocomp_Conn(void) noexcept
{
  auto *conn = static_cast<Neurocomp_Conn *>(Guarded_Malloc(sizeof(Neurocomp_Conn), "New_Neurocomp_Conn"));
  Default_Neurocomp_Conn(conn);
  return conn;
}

extern "C" void Default_Neurocomp_Conn(Neurocomp_Conn *conn) noexcept
{
  conn->mode = NEUROCOMP_CONN_NONE;
  conn->info[0] = 0;
  conn->info[1] = 0;
  for (int i = 0; i < 3; ++i) {
    conn->pos[i] = 0.0;
    conn->ort[i] = 0.0;
  }
  conn->cost = 0.0;
  conn->pdist = -1.0;
  conn->sdist = -1.0;
}

extern "C" void Delete_Neurocomp_Conn(Neurocomp_Conn *conn) noexcept { free(conn); }

extern "C" void Neurocomp_Conn_Copy(Neurocomp_Conn *des, const Neurocomp_Conn *src) noexcept { *des = *src; }

extern "C" void Print_Neurocomp_Conn(const Neurocomp_Conn *conn) noexcept
{
  // Keeps the decimal point of %g independent of the program's locale until the function returns.
  vq::C_Locale_Scope c_locale;
  switch (conn->mode) {
    case NEUROCOMP_CONN_NONE:
      puts("Not connected");
      return;
    case NEUROCOMP_CONN_HL:
      printf("Hook-loop mode: ");
      break;
    case NEUROCOMP_CONN_LINK:
      printf("Link mode: ");
      break;
    default:
      printf("Unknown connection mode: ");
  }
  printf("%d %d %g\n", conn->info[0], conn->info[1], conn->cost);
}

extern "C" void Neurocomp_Conn_Translate_Mode(int len2, Neurocomp_Conn *conn) noexcept
{
  if (conn->mode != NEUROCOMP_CONN_HL) {
    return;
  }
  // With len2 = 5, indices 1 to 3 stay hook-loops, 0 becomes a link to end 0 and 4 a link to end
  // 1. A len2 of 2 or less has no interior, so the mode always changes.
  if (conn->info[1] > 0 && conn->info[1] < len2 - 1) {
    return;
  }
  conn->mode = NEUROCOMP_CONN_LINK;
  conn->info[1] = conn->info[1] > 0 ? 1 : 0;
}
