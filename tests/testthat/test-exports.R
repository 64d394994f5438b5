# Each shared object exports what it must and nothing else: the library its
# five entry points, the engine only its initialisation (its routines are
# reached through registration).

dynamic_symbols <- function(dll) {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  path <- getLoadedDLLs()[[dll]][["path"]]
  symbols <- suppressWarnings(
    system2(nm, c("-D", "--defined-only", shQuote(path)), stdout = TRUE, stderr = FALSE)
  )
  skip_if(!is.null(attr(symbols, "status")), "nm -D cannot read this library")
  vapply(strsplit(trimws(symbols), "[[:space:]]+"), function(f) f[length(f)], "")
}

test_that("the dynamic symbol tables hold exactly the exported names", {
  # `nm -D` reads ELF dynamic symbol tables; Windows DLLs take their exports
  # from the .def files in src/ and macOS from tools/*.exp instead.
  skip_on_os(c("windows", "mac", "solaris"))
  expect_setequal(dynamic_symbols("Quorvel"),
                  c("distribution", "distribution1", "ran3", "ran1", "sort_function"))
  expect_setequal(dynamic_symbols("QuorvelEngine"), "R_init_QuorvelEngine")
})

test_that("the engine's routines are registered and reached only through it", {
  info <- getDLLRegisteredRoutines("QuorvelEngine")
  expect_length(info$.C, 0L)
  expect_false(getLoadedDLLs()[["QuorvelEngine"]][["dynamicLookup"]])
})
