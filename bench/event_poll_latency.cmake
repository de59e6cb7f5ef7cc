# What a user feels of a device event: an input report on the simulated HID bus until its
# device-event chunk is written by the engine's poll (remote client, outgoing queue, DriverPoll),
# beside a bare thread-to-thread handoff measured in the same run; and a burst from four foot
# switches checked event by event.
kvx_add_bench(event_poll_latency_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_poll_latency_bench.cpp
  LIBS CitrixClient EngineHostCore kvxusblb kvxusblb_simbus kvxusblb_testing)
