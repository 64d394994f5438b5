# The shared library exports its five entry points and nothing else.

test_that("the dynamic symbol table holds exactly the five entry points", {
  # `nm -D` reads ELF dynamic symbol tables; Windows DLLs take their exports
  # from src/Quorvel-win.def and macOS from tools/quorvel.exp instead.
  skip_on_os(c("windows", "mac", "solaris"))
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  library_path <- getLoadedDLLs()[["Quorvel"]][["path"]]
  symbols <- suppressWarnings(
    system2(nm, c("-D", "--defined-only", shQuote(library_path)), stdout = TRUE, stderr = FALSE)
  )
  skip_if(!is.null(attr(symbols, "status")), "nm -D cannot read this library")
  names <- vapply(strsplit(trimws(symbols), "[[:space:]]+"), function(f) f[length(f)], "")
  expect_setequal(names, c("distribution", "distribution1", "ran3", "ran1", "sort_function"))
})
