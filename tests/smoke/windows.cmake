# The smoke test (smoke.mjs) under Wine, each run in a fresh prefix of its own with the stand-in
# runtime installed: as it is, and with the stand-in's page reports left out, when it must fail.
# Beside them, the stand-in's page report itself.
orvessa_add_wine_test(smoke_wine ${CMAKE_CURRENT_LIST_DIR}/smoke.test.mjs 900)
orvessa_add_wine_test(smoke_wine_without_report ${CMAKE_CURRENT_LIST_DIR}/smoke_without_report.test.mjs 900)
orvessa_add_wine_test(smoke_wine_standin_report ${CMAKE_CURRENT_LIST_DIR}/standin_report.test.mjs 300)
