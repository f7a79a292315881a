# Baseline reducer for the benchmark: drops "Excited state densities" and "G to E trans densities"
# with their ceil(N/5) data lines; every other line is cut to 200 characters, loses its trailing
# blanks and ends with CR LF. Written for mawk; usage: mawk -f filter.awk IN > OUT
BEGIN { ORS = "\r\n"; skip = 0 }
skip > 0 { skip--; next }
{
  line = $0
  sub(/\r$/, "", line)
  line = substr(line, 1, 200)
  head = substr(line, 1, 23)
  if (head == "Excited state densities" || head == "G to E trans densities " ||
      line == "G to E trans densities") {
    count = substr(line, 50) + 0
    skip = count > 0 ? int((count + 4) / 5) : 0
    next
  }
  sub(/ +$/, "", line)
  print line
}
