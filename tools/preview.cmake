# The template runs of pruh (page-png, report-pdf, pdf) and pruh-preview, the
# preview window's own program: only it links the GUI libraries, so pruh
# starts without them.
target_link_libraries(pruh PRIVATE kanvo_report_engine kanvo_pdf)
add_executable(pruh-preview ${CMAKE_CURRENT_SOURCE_DIR}/pruh_main.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/preview_window_command.cpp)
target_link_libraries(pruh-preview PRIVATE kanvo_allocator kanvo_platform kanvo_report_engine kanvo_report_rich
                                           kanvo_gui kanvo_pdf)
