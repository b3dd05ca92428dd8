kanvo_benchmark(bench_rich_text
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_rich_text.cpp
  LIBS kanvo_report_rich benchmark::benchmark benchmark::benchmark_main
  SMOKE_ARGS --benchmark_min_time=0.0001 --benchmark_filter=BM_RichReadRtf/2$)
