# Page tests: Vitest for the pages' pure logic, and Playwright driving Debian's Chromium against the
# page-test build of the pages (served on 127.0.0.1 with a fake bridge). Both need the npm packages
# (scripts/install-deps.sh runs npm ci here); the browser tests carry the label "pages".
set(ZONTE_PAGES_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(ZONTE_PAGES_NPM npm)
if(ZONTE_PAGES_NPM AND EXISTS ${ZONTE_PAGES_DIR}/node_modules/.bin/vitest)
  add_test(NAME pages_unit
    COMMAND ${ZONTE_PAGES_NPM} run --silent test:unit
    WORKING_DIRECTORY ${ZONTE_PAGES_DIR})
  # Each build tree builds its own copy of the test pages, so two trees never share an output folder.
  add_test(NAME pages_e2e
    COMMAND ${CMAKE_COMMAND} -E env ZONTE_PAGES_DIST=${CMAKE_CURRENT_BINARY_DIR}/pages-e2e-dist
            ${ZONTE_PAGES_NPM} run --silent test:e2e
    WORKING_DIRECTORY ${ZONTE_PAGES_DIR})
  set_tests_properties(pages_unit pages_e2e PROPERTIES LABELS pages TIMEOUT 600)
else()
  message(STATUS "zonte pages: npm packages not installed, page tests not registered")
endif()
