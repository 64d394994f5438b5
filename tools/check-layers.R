# Fails when R files call each other in a circle. For every top-level
# function of R/, the functions of other R/ files it calls
# (codetools::findGlobals), then the strongly connected parts of that file
# graph: any part of more than one file is a circle. Calls made through S3
# dispatch or built from strings are not seen. Run from the package root:
# Rscript tools/check-layers.R
files <- list.files("R", pattern = "[.]R$", full.names = TRUE)
home <- list()       # function name -> the file defining it
functions <- list()  # file -> its functions
for (file in files) {
  for (e in parse(file, keep.source = FALSE)) {
    if (is.call(e) && as.character(e[[1]]) %in% c("<-", "=") && is.call(e[[3]]) &&
        identical(e[[3]][[1]], as.name("function"))) {
      name <- as.character(e[[2]])
      home[[name]] <- basename(file)
      functions[[basename(file)]][[name]] <- eval(e[[3]], baseenv())
    }
  }
}
calls <- lapply(functions, function(defined) {
  used <- unlist(lapply(defined, codetools::findGlobals, merge = TRUE))
  unique(unlist(home[intersect(used, names(home))]))
})
calls <- Map(setdiff, calls, names(calls))

# Tarjan's strongly connected components over the file graph.
nodes <- basename(files)
order_of <- setNames(rep(NA_integer_, length(nodes)), nodes)
low <- order_of
on_stack <- setNames(rep(FALSE, length(nodes)), nodes)
stack <- character()
visited <- 0L
circles <- list()
visit <- function(v) {
  visited <<- visited + 1L
  order_of[v] <<- low[v] <<- visited
  stack <<- c(stack, v)
  on_stack[v] <<- TRUE
  for (w in calls[[v]]) {
    if (is.na(order_of[w])) {
      visit(w)
      low[v] <<- min(low[v], low[w])
    } else if (on_stack[w]) {
      low[v] <<- min(low[v], order_of[w])
    }
  }
  if (low[v] == order_of[v]) {
    part <- character()
    repeat {
      w <- stack[length(stack)]
      stack <<- stack[-length(stack)]
      on_stack[w] <<- FALSE
      part <- c(part, w)
      if (w == v) break
    }
    if (length(part) > 1L) circles[[length(circles) + 1L]] <<- sort(part)
  }
}
for (v in nodes) if (is.na(order_of[v])) visit(v)
cat(sprintf("%d R files, %d calls between files\n", length(nodes), sum(lengths(calls))))
if (length(circles)) {
  cat("R files calling each other in a circle:\n")
  for (part in circles) cat("  ", paste(part, collapse = ", "), "\n")
  quit(status = 1)
}
cat("no circle: every R file calls only files below it\n")
