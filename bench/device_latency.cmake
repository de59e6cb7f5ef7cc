# Latency of a device event: from an input report on the simulated HID bus to the device
# manager's callback, beside a bare thread-to-thread event handoff measured in the same run.
kvx_add_bench(device_latency_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_latency_bench.cpp
  LIBS kvxusblb kvxusblb_simbus kvxusblb_testing)
