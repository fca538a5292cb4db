// Lucene in the side-by-side benchmark (the protocol is the one of driver_common.h).
//
// Fields: path (a stored string), title (text, stored), body (text, not stored), all through
// one analyzer that lower-cases and splits on what is not an ASCII letter or digit, the same
// words every engine is given. The writer's buffer is 50 MiB, the budget of the system's own
// documentation index; BM25 with its defaults. Each word of a query is a should-clause over
// title and body (the shape the system's query parser gives); the classes:
//   one / or / question   the words, any of them    and   each word required
//   phrase     a phrase in either field  phrase2   the same with a slop of 2
//   prefix     PrefixQuery in either     fuzzy     FuzzyQuery with one edit in either
// Top 15 through IndexSearcher.search, which prunes with block-max WAND past 1,000 hits.
// Every query runs a few rounds before the measured ones, so the JIT has compiled the paths.
import java.io.*;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.LowerCaseFilter;
import org.apache.lucene.analysis.Tokenizer;
import org.apache.lucene.analysis.util.CharTokenizer;
import org.apache.lucene.document.*;
import org.apache.lucene.index.*;
import org.apache.lucene.search.*;
import org.apache.lucene.store.*;

public class LuceneDriver {
  static final String[] FIELDS = {"title", "body"};

  static boolean wordChar(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }

  static Analyzer analyzer() {
    return new Analyzer() {
      @Override
      protected TokenStreamComponents createComponents(String field) {
        Tokenizer t = CharTokenizer.fromTokenCharPredicate(LuceneDriver::wordChar);
        return new TokenStreamComponents(t, new LowerCaseFilter(t));
      }
    };
  }

  static double cpuSeconds() {
    return ((com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean()).getProcessCpuTime() / 1e9;
  }

  static void build(String docsFile, String dir) throws IOException {
    List<String[]> docs = new ArrayList<>();
    long bytes = 0;
    try (BufferedReader in = Files.newBufferedReader(Paths.get(docsFile), StandardCharsets.UTF_8)) {
      for (String line; (line = in.readLine()) != null; ) {
        String[] f = line.split("\t", 3);
        if (f.length < 3) continue;
        docs.add(f);
        bytes += f[1].getBytes(StandardCharsets.UTF_8).length + f[2].getBytes(StandardCharsets.UTF_8).length;
      }
    }
    Path p = Paths.get(dir);
    if (Files.exists(p)) {
      try (var walk = Files.walk(p)) {
        walk.sorted(Comparator.reverseOrder()).forEach(x -> x.toFile().delete());
      }
    }
    double cpu0 = cpuSeconds();
    long t0 = System.nanoTime();
    IndexWriterConfig cfg = new IndexWriterConfig(analyzer());
    cfg.setRAMBufferSizeMB(50);
    cfg.setOpenMode(IndexWriterConfig.OpenMode.CREATE);
    try (Directory d = FSDirectory.open(p); IndexWriter w = new IndexWriter(d, cfg)) {
      for (String[] f : docs) {
        Document doc = new Document();
        doc.add(new StringField("path", f[0], Field.Store.YES));
        doc.add(new TextField("title", f[1], Field.Store.YES));
        doc.add(new TextField("body", f[2], Field.Store.NO));
        w.addDocument(doc);
      }
      w.commit();
    }
    System.out.printf(Locale.ROOT, "build\t%.3f\t%.3f\t%d\t%d%n", (System.nanoTime() - t0) / 1e9, cpuSeconds() - cpu0, bytes, docs.size());
  }

  static Query either(java.util.function.Function<String, Query> perField) {
    BooleanQuery.Builder b = new BooleanQuery.Builder();
    for (String f : FIELDS) b.add(perField.apply(f), BooleanClause.Occur.SHOULD);
    return b.build();
  }

  static Query toQuery(String cls, String[] w) {
    switch (cls) {
      case "one":
      case "or":
      case "question":
      case "and": {
        BooleanQuery.Builder b = new BooleanQuery.Builder();
        for (String word : w)
          b.add(either(f -> new TermQuery(new Term(f, word))), cls.equals("and") ? BooleanClause.Occur.MUST : BooleanClause.Occur.SHOULD);
        return w.length == 1 ? either(f -> new TermQuery(new Term(f, w[0]))) : b.build();
      }
      case "phrase":
      case "phrase2": {
        int slop = cls.equals("phrase") ? 0 : 2;
        return either(f -> new PhraseQuery(slop, f, w));
      }
      case "prefix":
        return either(f -> new PrefixQuery(new Term(f, w[0])));
      case "fuzzy":
        return either(f -> new FuzzyQuery(new Term(f, w[0]), 1));
      default:
        return null;
    }
  }

  static double median(double[] v) {
    double[] c = v.clone();
    Arrays.sort(c);
    return c[c.length / 2];
  }

  static void search(String dir, String queriesFile, String outFile, int reps) throws IOException {
    List<String[]> queries = new ArrayList<>();
    try (BufferedReader in = Files.newBufferedReader(Paths.get(queriesFile), StandardCharsets.UTF_8)) {
      for (String line; (line = in.readLine()) != null; ) {
        String[] f = line.split("\t", 2);
        if (f.length == 2) queries.add(f);
      }
    }
    try (Directory d = MMapDirectory.open(Paths.get(dir)); IndexReader reader = DirectoryReader.open(d);
         PrintWriter out = new PrintWriter(Files.newBufferedWriter(Paths.get(outFile), StandardCharsets.UTF_8))) {
      IndexSearcher searcher = new IndexSearcher(reader);
      // Warm the JIT over every query first.
      for (int round = 0; round < 20; round++)
        for (String[] q : queries) searcher.search(toQuery(q[0], q[1].split(" ")), 15);
      for (String[] q : queries) {
        Query query = toQuery(q[0], q[1].split(" "));
        double[] r = new double[reps], s = new double[reps];
        List<String> hits = new ArrayList<>();
        for (int i = 0; i < reps; i++) {
          long t0 = System.nanoTime();
          TopDocs top = searcher.search(query, 15);
          long t1 = System.nanoTime();
          TopDocs top2 = searcher.search(query, 15);
          hits.clear();
          for (ScoreDoc sd : top2.scoreDocs) {
            Document doc = searcher.doc(sd.doc);
            hits.add(doc.get("path"));
            doc.get("title");
          }
          long t2 = System.nanoTime();
          r[i] = (t1 - t0) / 1e3;
          s[i] = (t2 - t1) / 1e3;
          if (top.scoreDocs.length < 0) throw new IllegalStateException();
        }
        out.printf(Locale.ROOT, "%s\t%s\t%.2f\t%.2f\t%s%n", q[0], q[1], median(r), median(s), String.join("|", hits));
      }
    }
  }

  public static void main(String[] a) throws IOException {
    if (a.length == 3 && a[0].equals("index")) build(a[1], a[2]);
    else if (a.length >= 4 && a[0].equals("search")) search(a[1], a[2], a[3], a.length > 4 ? Integer.parseInt(a[4]) : 7);
    else {
      System.err.println("usage: LuceneDriver index DOCS.tsv DIR | search DIR QUERIES.tsv OUT.tsv [REPS]");
      System.exit(2);
    }
  }
}
