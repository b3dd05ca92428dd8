kanvo_benchmark(bench_export
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_export.cpp
  LIBS kanvo_pdf kanvo_report_engine benchmark::benchmark benchmark::benchmark_main
  SMOKE_ARGS --benchmark_min_time=0.0001 "--benchmark_filter=(/100|ContentWriter/1)$")
