# Whether a foot switch reporting fast loses reports while every log record is written, at the
# default log level and at trace level, beside a bare thread-to-thread handoff of the same run.
kvx_add_bench(report_rate_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/report_rate_bench.cpp
  LIBS kvxusblb kvxusblb_simbus kvxusblb_testing kvx_log)
