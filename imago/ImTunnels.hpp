// Tunnels to remote-data servers: local port forwards run by background secure-shell
// processes, recorded in the tunnel table of the positive user common (64 slots of
// four words: server address in network order (0: a free slot), connection count,
// local port, process id of the forward; reached with ImUserCommon::tunnel_luc /
// tunnel_puc). Every program that shares the user common shares the tunnels; they run
// one after another, so the table is not locked. Slots are taken in order: a server
// gets the slot holding its address, else the first free one.
//
// A server needs a tunnel when the attribute table names a key file for it
// ("SSH_FILE_<name>"). The client then sends its request to the loopback address and
// the forward's local port, and the secure-shell process forwards that port to the
// server's remote-data port (112, or IMPORT). The secure-shell program is
// "/usr/local/bin/ssh" when that file can be opened, else "/usr/bin/ssh" (both below
// the root prefix of fixed paths). It is started directly with its argument vector,
// never through a shell, so attribute values reach it as plain arguments; its process
// id is the child's. Attribute values are cut at their first white-space character; a
// longer value than 60 characters, or a gateway beginning with '-', refuses the tunnel: "SSH_GATEWAY_<name>" (default the server's address),
// "SSH_USER_<name>", "HOST_<name>" (the server's address when the name is not one).
//
// Negative user-common word 42 holds the slot of the current connection's tunnel (-1:
// the connection uses none). The session's supervisor ends every tunnel when the work
// process has ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imago/ImRdaBlock.hpp"

namespace ImTunnels {

inline constexpr std::int32_t kSlots = 64;
inline constexpr std::int32_t kCurrentSlotWord = -42;
inline constexpr std::int32_t kRemotePort = 112;
inline constexpr std::int32_t kFirstLocalPort = 2048;
inline constexpr std::int32_t kLocalPorts = 14336;  // local ports 2048 to 16383

// Points the block at a tunnel to the server when it needs one: 1 (bytes 0-3 the
// loopback address, bytes 4-7 the local port); 0 the server needs no tunnel (the block
// unchanged); -1 the secure-shell process could not be started, or a new tunnel was
// refused before a port was taken (one error message naming the attribute): a gateway
// beginning with '-' (it would reach the program as an option), or an SSH_FILE_,
// SSH_GATEWAY_ or SSH_USER_ value longer than 60 characters (cutting it would name
// another file, host or user); -2 no free local port; -3 no free slot. A tunnel in use is shared (its count goes up); one whose process has
// gone is rebuilt.
std::int32_t m0tunnel(std::string_view name, ImRdaBlock::RequestBlock& block);

// The current connection has ended: its tunnel loses one connection (not below 0).
void m0tunneldone();

// Ends the tunnels to the server / every tunnel: each process is killed and its process
// id and port cleared, with the debug line "Terminated SSH tunnel (PID %d)"; m0tunnelend
// also reaps a process that is this program's child (the supervisor, which calls
// m0tunnelendall, never is the tunnels' parent). m0tunnelend then writes "Terminated
// SSH tunnel to <name>" or "No SSH tunnel found to <name>" on the status destination;
// m0tunnelendall the debug line "Terminated %d SSH tunnels" or "No SSH tunnels to
// terminate". Only ids above 1 are signalled: 0, 1 and negative values would reach the
// process group, init or every process.
void m0tunnelend(std::string_view name);
void m0tunnelendall();

// 1 when the attribute "SSH_FILE_<name>" is set, else 0.
std::int32_t m0istunnel(std::string_view name);

// Lists the tunnel of the server / every tunnel on the status destination: two header
// lines,
//    PID     Server IP    Local Port Alive
//   ----- --------------- ---------- -----
// then one line per slot with a process ("%5s %15s %10s %5s"): process id, server
// address, local port, and "Yes" while the process exists, else "No".
void m0tunnellist(std::string_view name);
void m0tunnellistall();

// The text up to its first white-space character.
std::string imt_cleanline(std::string_view text);
// The server's dotted address: the name itself when it is one, else "HOST_<name>".
std::string imt_findip(std::string_view name);
// The slot holding the server's address, else the first free slot; -1 none.
std::int32_t imt_findtunnel(std::string_view name);
// A local port drawn at random from 2048 to 16383.
std::int32_t imt_randomport();
// A local port that the loopback address can bind: the port; -1 none in 10 draws; -2
// no socket.
std::int32_t imt_findport();
// Writes the listing line of one slot.
void imt_printtunnel(std::int32_t slot);

}  // namespace ImTunnels
