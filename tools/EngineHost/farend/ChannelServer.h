// The far end's side of its plug-in's virtual channel: serves the channel on message-mode named
// pipes (one pipe name per name the channel is offered under), several connections at a time.
//
// Every pipe message that arrives on any connection is one packet delivered to the plug-in, as
// the engine delivers one channel packet. Every chunk the plug-in writes is one pipe message to
// the main connection: the connection that most recently delivered a packet other than the
// probe (the single byte "*"). A probe (open, "*", close) therefore never takes the output from
// the connection that talks to the plug-in (the dispatcher's); before any connection has sent a
// real packet, and after the main one is gone, chunks are dropped, as a channel without a far
// side would lose them. The server also polls the plug-in the way an engine does, so device
// events leave without being asked for.
//
// One serving thread does all pipe I/O and the deliveries; it shares a block with its owner
// (queued output, requests) and keeps the engine alive through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/StoppableThread.h"

namespace enginehost {

class EngineHost;

class ChannelServer {
 public:
  ChannelServer(std::shared_ptr<EngineHost> engine, std::vector<std::wstring> pipeNames);
  ~ChannelServer();  // stops serving

  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Creates the first instance of every pipe (so that clients can connect once it returns) and
  // starts the serving thread. False, with the reason, when a pipe exists already or cannot be
  // created.
  bool Start(std::string& error);
  // Breaks every connection and ends the serving thread (bounded).
  void Stop();

  // One chunk the plug-in wrote (on the engine thread, from the chunk observer).
  void QueueOutput(const std::vector<uint8_t>& chunk);
  // The channel dropped: breaks every connection and forgets the output not yet written; new
  // connections are served as before. Returns once it is done (false, with the reason, when the
  // serving thread did not carry it out in time).
  bool DropConnections(std::string& error);
  // Whether the driver is open: an engine neither polls a closed driver nor delivers packets
  // to it (they are dropped).
  void SetDriverOpen(bool open);
  // What crossed the channel since the last call, in order: "in <hex>" for every packet
  // delivered (probes included), "ignored <hex>" for one that came while the driver was
  // closed, "out <hex>" for every chunk sent to the main connection and "dropped <hex>" for one
  // that had no connection to go to. A packet longer than 256 bytes
  // shows its first 256 and its size: "<hex>... (N bytes)".
  std::vector<std::string> TakeTraffic();

  // Where the serving thread's time went since the last call: delivering packets (the plug-in's
  // own work, until its poll gave nothing more) and writing chunks to the main connection.
  struct Timing {
    uint64_t packets = 0;
    double deliverMicroseconds = 0;
    uint64_t chunks = 0;
    double writeMicroseconds = 0;
  };
  Timing TakeTiming();

  // What the serving thread shares with its owner (defined with the thread's code).
  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<StoppableThread> m_thread;
};

}  // namespace enginehost
