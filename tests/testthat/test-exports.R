# The shared library exports its five entry points and nothing else.

test_that("the dynamic symbol table holds exactly the five entry points", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  library_path <- getLoadedDLLs()[["Quorvel"]][["path"]]
  symbols <- system2(nm, c("-D", "--defined-only", shQuote(library_path)), stdout = TRUE)
  names <- vapply(strsplit(trimws(symbols), "[[:space:]]+"), function(f) f[length(f)], "")
  expect_setequal(names, c("distribution", "distribution1", "ran3", "ran1", "sort_function"))
})
