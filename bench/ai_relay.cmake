# The relay reply's reading against Python's json.loads + base64.b64decode of the same bytes.
qova_add_bench(bench_ai_relay_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_relay_reply_bench.cpp LIBS qova_ai)
