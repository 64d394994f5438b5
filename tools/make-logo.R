# Draws the site's logo (man/figures/logo.png) and its favicons
# (pkgdown/favicon/), so that pkgdown never fetches them from a web service:
# three chromosomes, a few items of a set on them, and one cluster in red.
# Run from the package root: Rscript tools/make-logo.R
draw_logo <- function(path, size) {
  grDevices::png(path, width = size, height = size, res = 120 * size / 240,
                 bg = "transparent")
  on.exit(grDevices::dev.off())
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  graphics::plot.window(c(0, 1), c(0, 1))
  graphics::symbols(0.5, 0.5, circles = 0.48, inches = FALSE, add = TRUE,
                    bg = "#f4f1ea", fg = "#1f5fa8", lwd = 4 * size / 240)
  lengths <- c(0.62, 0.52, 0.40)
  y <- c(0.66, 0.5, 0.34)
  graphics::rect(0.5 - lengths / 2, y - 0.045, 0.5 + lengths / 2, y + 0.045,
                 col = "grey85", border = "grey40", lwd = 1.5 * size / 240)
  graphics::segments(c(0.30, 0.36, 0.62), y[c(2, 3, 1)] - 0.07, c(0.30, 0.36, 0.62),
                     y[c(2, 3, 1)] + 0.07, col = "#1f5fa8", lwd = 3 * size / 240)
  graphics::segments(0.52 + 0.025 * 0:3, y[2] - 0.07, 0.52 + 0.025 * 0:3, y[2] + 0.07,
                     col = "firebrick", lwd = 4 * size / 240)
}

draw_logo("man/figures/logo.png", 240)
dir.create("pkgdown/favicon", showWarnings = FALSE, recursive = TRUE)
for (size in c(16, 32)) {
  draw_logo(sprintf("pkgdown/favicon/favicon-%dx%d.png", size, size), size)
}
draw_logo("pkgdown/favicon/apple-touch-icon.png", 180)
for (size in c(120, 76, 60)) {
  draw_logo(sprintf("pkgdown/favicon/apple-touch-icon-%dx%d.png", size, size), size)
}
